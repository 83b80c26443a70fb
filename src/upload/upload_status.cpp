/*
 * Joins a sentence chosen by failure class to the shared suffix, whose own leading space separates
 * them; an unmatched value yields the suffix alone.
 */
#include "upload/upload_status.h"

namespace orn::upload::status {

std::string failed(ORNUploadFailureClass failureClass) {
  std::string text;
  switch (failureClass) {
    case ORNUploadFailureClass::Refused:
      text = kRefused;
      break;
    case ORNUploadFailureClass::ServerFull:
      text = kServerFull;
      break;
    case ORNUploadFailureClass::NotSent:
      text = kNotSent;
      break;
  }
  text += kFailureSuffix;
  return text;
}

}  // namespace orn::upload::status
