#pragma once
// Why a report was not delivered, in one plain English clause for the person at the terminal. The
// probe's status texts are Vietnamese, for the tester, and say no more than the class of failure;
// the command sees more: the relay's view of each exchange with the receiver.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "receiver/report_relay.h"

namespace orn::tools {

// The probe's receipt check, step by step: why the receiver's answer is not a valid receipt for
// the report sent ("the receiver answered HTTP 507", "its receipt did not echo the report's
// digest"), or nullopt when it is one.
std::optional<std::string> receiptProblem(std::string_view answer, int status, std::string_view reportId,
                                          std::string_view digest, std::size_t sentBytes);

// Whether the receiver's answer to a relayed report was a valid receipt.
bool deliveredThrough(const receiver::RelayedReport& report);

// Why the report was not delivered, from the probe's final status text and the last exchange the
// relay saw (nullopt when none reached it, or there was no relay); `extraCaFile` is the CA file
// the drive was given, or empty.
std::string whyNotDelivered(std::string_view status, const std::optional<receiver::RelayedReport>& lastExchange,
                            const std::string& extraCaFile);

// What a receiver that could not be reached means for the person who runs the command, with the
// advice that fits (an untrusted certificate: the CA file to pass, or the one that did not vouch).
std::string explainReachFailure(const receiver::ReachFailure& failure, const std::string& extraCaFile);

}  // namespace orn::tools
