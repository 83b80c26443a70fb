/*
 * Builds the expected failure texts and padded reports, and gives each test fresh dispatch state,
 * redirected settings and a new upload object. SetUp applies the settings before making the
 * upload, and TearDown drops the upload before clearing them and resetting dispatch. In between,
 * sendAndWait drives the object by running the dispatcher until busy() turns false.
 */
#include "upload_fixture.h"

#include "platform/dispatch/main_queue.h"
#include "platform/runtime/object.h"
#include "upload/upload_settings.h"

namespace upload_test {
namespace {

constexpr std::string_view kFailureSuffix = " Log còn trong RAM; bấm Gửi lại. Đừng vuốt tắt Halvora trước khi gửi xong.";

}  // namespace

std::string refusedText() {
  return std::string("Máy chủ tạm từ chối nhận log. Báo lại người phụ trách test.") + std::string(kFailureSuffix);
}
std::string serverFullText() { return std::string("Máy chủ đang đầy.") + std::string(kFailureSuffix); }
std::string notSentText() {
  return std::string("Chưa gửi được (mạng hoặc ứng dụng bị tạm dừng).") + std::string(kFailureSuffix);
}

// The JSON frame takes 14 bytes, 12 before the padding and 2 after it, so size 16 leaves 2 fill
// characters. Below 14 the unsigned subtraction would wrap round, hence the minimum size.
std::string report(std::size_t size, char fill) {
  const std::string head = R"({"padding":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), fill) + tail;
}

void UploadTest::SetUp() {
  orn::dispatch::resetForTesting();
  pointUploadsAt(receiver().endpoint(), code_);
  upload_ = orn::runtime::make<ORNReportUpload>();
  upload_->setChanged([this] { statusChanges.push_back(upload_->status()); });
}

void UploadTest::TearDown() {
  upload_.reset();
  ORNOverrideUploadSettings(std::nullopt);
  orn::dispatch::resetForTesting();
}

void UploadTest::pointUploadsAt(const std::string& endpoint, const std::string& code) {
  ORNOverrideUploadSettings(ORNUploadSettings{endpoint, code, loopback_.caFile()});
}

void UploadTest::hold(const std::string& data) { ASSERT_TRUE(upload().acceptData(data, kSession)); }

void UploadTest::sendAndWait() {
  upload().send();
  ASSERT_TRUE(orn::dispatch::runUntil([this] { return !upload().busy(); }));
}

}  // namespace upload_test
