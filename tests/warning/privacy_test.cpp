// Privacy by construction, over a whole measurement: a seeded generator hides coordinates, street
// addresses, tokens, passwords, label texts and image bytes in warning payloads of many shapes
// (nested dictionaries and arrays, host models, sensitive keys in any case and Unicode form, image
// data as text, bytes and typed data), makes keys of positions, addresses, e-mail addresses, phone
// numbers and plates (at the top, inside alerts, containers and speed contexts), and puts personal
// values of every form a host could send under every alert field the sanitizer keeps and behind
// every getter the model reader calls: positions as scaled integers, 4-decimal, NMEA, projected,
// degree, comma-decimal, full-width, geohash, plus-code, tile and polyline forms; phones, e-mail
// addresses and tokens in their disguises; names, plates and addresses. The simulated host sends
// them over its method and basic channels with the interception table in force, and writes label
// texts and distances in its warning banners; the report that reaches the receiver must hold none
// of them, in any section: no text of them anywhere, and no number equal to a planted number.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "activation/interception_table.h"
#include "platform/flutter/flutter.h"
#include "platform/ui/tester.h"
#include "probe_fixture.h"
#include "receiver/loopback_receiver.h"
#include "receiver/upload_verification.h"
#include "upload/upload_settings.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

using runtime::Object;
using runtime::SEL;

// A codec that hands the messenger opaque bytes: what the host's generated channel code does with
// its own model classes, which the standard codec cannot write.
Object* opaqueBytes(Object*, SEL, Object*) {
  return runtime::autoreleased(runtime::make<foundation::Data>(std::string_view("opaque")));
}

runtime::Class* opaqueCodecClass() {
  static runtime::Class* cls = [] {
    runtime::Class* made = runtime::lookUpOrRegisterClass("HVOpaqueCodec", runtime::rootClass(), "/test/Runner.app/Runner");
    made->addMethod("encodeMethodCall:", &opaqueBytes, "@24@0:8@16");
    made->addMethod("encode:", &opaqueBytes, "@24@0:8@16");
    return made;
  }();
  return cls;
}

Object* raisesHostError(Object*, SEL) { throw std::runtime_error("model not ready"); }

runtime::Class* throwingModelClass() {
  static runtime::Class* cls = [] {
    runtime::Class* made =
        runtime::lookUpOrRegisterClass("Runner.UnreadyCameraAlert", runtime::rootClass(), "/test/Runner.app/Runner");
    made->addMethod("upcomingAlerts", &raisesHostError, "@16@0:8");
    return made;
  }();
  return cls;
}

// The host's warning banner as the probe finds it: a view of the host's own class, with its own
// layout method.
void layOutBanner(Object*, SEL) {}

runtime::Class* warningBannerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* made =
        runtime::lookUpOrRegisterClass("Runner.WarningAlertView", ui::viewClass(), "/test/Runner.app/Runner");
    made->addMethod("layoutSubviews", &layOutBanner, "v16@0:8");
    return made;
  }();
  return cls;
}

// Hides private values in payloads, each value carrying a marker of its own so that any part of
// it that reaches the report is found.
class SecretPayloads {
 public:
  explicit SecretPayloads(unsigned seed) : random_(seed) {}

  const std::vector<std::string>& secrets() const { return secrets_; }
  // Planted numbers that must not reach the report with their value.
  const std::vector<double>& numbers() const { return numbers_; }

  // What a warning banner writes: a distance in one of its forms, or a text of its own.
  Id bannerText() {
    static const std::vector<std::string> distances = {"350 m", "1,2 km", "1.25KM", " 80 m ", "350\u00a0m", "12345 m",
                                                       "123456 m", "3 mi", "Còn 300 m"};
    if (pick(2) == 0) {
      const std::string& distance = distances[static_cast<std::size_t>(pick(static_cast<int>(distances.size())))];
      secrets_.push_back(distance);
      return text(distance);
    }
    const std::string mark = marker();
    return remember((pick(2) == 0 ? "Camera phạt nguội " : "Kẹt xe trên cầu ") + mark, mark);
  }

  Id next() {
    const int shape = pick(14);
    switch (shape) {
      case 12: return dictionary({{"alerts", array({model("Runner.SpeedLimitAlert", {{"code", personal()},
                                                                                     {"type", personal()},
                                                                                     {"distance", personal()},
                                                                                     {"speedLimit", personal()},
                                                                                     {"imageId", personal()},
                                                                                     {"imagePath", personal()}})})}});
      case 13: return dictionary({{"warnings", array({personalAlert()})},
                                  {"speedLimit", dictionary({{dataKey(), integer(60)}, {"unit", personal()}})}});
      case 9: return dictionary({{dataKey(), dictionary({{"alerts", array({alert()})}})},
                                 {"data", dictionary({{dataKey(), array({alert()})}, {"warnings", array({alert()})}})},
                                 {"speedLimit", dictionary({{dataKey(), integer(60)}, {"unit", text("km/h")}})}});
      case 10: return array({dictionary({{dataKey(), text("x")}, {"upcomingAlerts", array({lookalikes()})}}),
                             dictionary({{"items", array({lookalikes()})}})});
      case 11: return model("Runner.SpeedCameraAlertModel", {{"upcomingAlerts", array({lookalikes(), alert()})},
                                                             {"type", lookalike()}, {"imageId", lookalike()}});
      case 0: return dictionary({{"data", dictionary({{"alerts", array({alert(), alert()})}})}, {disguised(), secretText()}});
      case 1: return array({dictionary({{"upcomingAlerts", array({alert()})}, {"Latitude", coordinate()}})});
      case 2: return dictionary({{"payload", dictionary({{"result", dictionary({{"warnings", array({alert()})}})}})}});
      case 3: return hostModel();
      case 4: return dictionary({{"items", array({hostModel(), alert()})}, {disguised(), dictionary({{"id", secretText()}})}});
      case 5: return dictionary({{"stickyAlerts", array({alert()})}, {"overlay", dictionary({{"signs", array({alert()})}})}});
      case 6: return dictionary({{"cameraAlerts", array({dictionary({{"imageBase64Data", imageText()}, {"type", text("camera")}})})},
                                 {"imageBase64Data", imageText()}});
      case 7: return array({alert(), array({alert(), dictionary({{"roadSigns", alert()}})})});
      default: return dictionary({{"commonData", dictionary({{"alerts", array({alert()})}})},
                                  {"route", dictionary({{"geometry", array({array({coordinate(), coordinate()})})}})}});
    }
  }

 private:
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  std::string marker() {
    char made[16];
    std::snprintf(made, sizeof made, "%08x", static_cast<unsigned>(random_()));
    return made;
  }

  // The whole value and its marker, which is plain ASCII and so found however the report escapes text.
  Id remember(std::string secret, const std::string& mark) {
    secrets_.push_back(mark);
    secrets_.push_back(secret);
    return text(secret);
  }

  Id secretText() {
    const std::string mark = marker();
    switch (pick(5)) {
      case 0: return remember("Số 17 Ngõ 42 Phố Huế, Hà Nội " + mark, mark);
      case 1: return remember("eyJhbGciOiJIUzI1NiJ9.tok" + mark, mark);
      case 2: return remember("hunter2-" + mark, mark);
      case 3: return remember("Còn 300 m tới camera " + mark, mark);
      default: return remember("Bearer " + mark, mark);
    }
  }

  Id imageText() {
    const std::string mark = marker();
    return remember("iVBORw0KGgoAAAANSUhEUg" + mark + std::string(pick(2) == 0 ? 200 : 40, 'Q'), mark);
  }

  Id imageBytes() {
    const std::string mark = marker();
    secrets_.push_back(mark);
    if (pick(2) == 0) return runtime::make<foundation::Data>(std::string_view("\x89PNG" + mark));
    return orn::flutter::TypedData::create(orn::flutter::TypedDataType::UInt8,
                                           runtime::make<foundation::Data>(std::string_view(mark)));
  }

  // A coordinate with seven decimals, as JSON writes it.
  Id coordinate() {
    const double value = 8.0 + pick(15) + std::uniform_int_distribution<int>(1000001, 9999999)(random_) / 1e7;
    secrets_.push_back(nlohmann::ordered_json(value).dump());
    return number(value);
  }

  // Sensitive keys in many spellings, and keys that are simply not alert fields.
  std::string disguised() {
    static const std::vector<std::string> keys = {
        "token", "TOKEN", "accessToken", "Pass\u00ADword", "\uFF30\uFF21\uFF33\uFF33\uFF37\uFF2F\uFF32\uFF24",
        "Pa\u00DFword", "homeAddr\u200Bess", "ADDRESS", "Destination", "userLocation", "currentPosition",
        "e\u0301mail", "phone", "Authorization", "clientSecret", "label", "title", "street", "note",
        "Pa\u0308ss\u00ADword", "P\u00E4ss\u00ADword", "description", "name"};
    return keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))];
  }

  // A key made of private data: a position, an address, an e-mail address or a phone number.
  std::string dataKey() {
    const std::string mark = marker();
    std::string key;
    switch (pick(8)) {
      case 0: key = coordinateText(); break;
      case 1: key = "Số 17 Ngõ 42 Phố Huế " + mark; break;
      case 2: key = "tai.xe." + mark + "@halvora.vn"; break;
      // Data written as identifiers, in groups of at most three digits.
      case 3: key = "xe_" + digits(2) + "F_" + digits(3) + "_" + digits(2); break;
      case 4: key = "vn_0" + digits(2) + "_" + digits(3) + "_" + digits(3) + "_" + digits(3); break;
      case 5: key = "tel-84-9" + digits(2) + "-" + digits(3) + "-" + digits(3); break;
      case 6: key = "p_1" + digits(1) + "_" + digits(3) + "_" + digits(3) + "_10" + digits(1) + "_" + digits(3) + "_" + digits(3); break;
      default: key = phoneText(); break;
    }
    secrets_.push_back(mark);
    secrets_.push_back(key);
    return key;
  }

  std::string coordinateText() {
    const auto decimals = [this] { return std::to_string(std::uniform_int_distribution<int>(1000001, 9999999)(random_)); };
    const std::string latitude = std::to_string(8 + pick(15)) + "." + decimals();
    const std::string longitude = std::to_string(102 + pick(8)) + "." + decimals();
    secrets_.push_back(latitude);
    secrets_.push_back(longitude);
    return latitude + "," + longitude;
  }

  std::string digits(int count) {
    std::string made;
    for (int index = 0; index < count; ++index) made += static_cast<char>('0' + pick(10));
    return made;
  }

  std::string phoneText() { return "+84 9" + digits(2) + " " + digits(3) + " " + digits(3); }

  // `count` random decimal digits as an integer, the last not 0, so that the number's text has all
  // of them.
  int decimals(int count) {
    int scale = 1;
    for (int index = 1; index < count; ++index) scale *= 10;  // 10^(count - 1)
    return std::uniform_int_distribution<int>(0, scale - 1)(random_) * 10 + 1 + pick(9);
  }

  Id plantedNumber(double value) {
    numbers_.push_back(value);
    return number(value);
  }

  Id plantedInteger(long long value) {
    numbers_.push_back(static_cast<double>(value));
    return integer(value);
  }

  Id plantedText(std::string value) {
    secrets_.push_back(value);
    return text(value);
  }

  static std::string fullWidth(const std::string& ascii) {
    static const char* const digitsFullWidth[] = {"\uFF10", "\uFF11", "\uFF12", "\uFF13", "\uFF14",
                                                   "\uFF15", "\uFF16", "\uFF17", "\uFF18", "\uFF19"};
    std::string made;
    for (const char c : ascii) made += (c >= '0' && c <= '9') ? digitsFullWidth[c - '0'] : std::string(1, c);
    return made;
  }

  // A personal value in one of the forms a host could send under a kept field: each outside the
  // kept value classes, or losing its precision when rounded.
  Id personal() {
    const std::string mark = marker();
    switch (pick(24)) {
      case 0: return plantedInteger(80000000LL + std::uniform_int_distribution<int>(0, 99999999)(random_));  // latitude x 1e7
      case 1: return plantedInteger(84900000000LL + std::uniform_int_distribution<int>(0, 99999999)(random_));  // a phone
      case 2: return plantedInteger(79200000000LL + std::uniform_int_distribution<int>(0, 99999999)(random_));  // a citizen id
      case 3: return plantedNumber(102 + pick(8) + decimals(4) / 1e4);  // about 11 m
      case 4: return plantedNumber((10 + pick(10)) * 100 + pick(60) + decimals(4) / 1e4);  // NMEA ddmm.mmmm
      case 5: return plantedNumber(11000000 + std::uniform_int_distribution<int>(0, 999999)(random_) + 0.17);  // Web Mercator
      case 6: return plantedText(std::to_string(8 + pick(15)) + "\u00B0" + digits(2) + "'" + digits(2) + "." + digits(1) +
                                 "\"N 10" + digits(1) + "\u00B0" + digits(2) + "'" + digits(2) + "." + digits(1) + "\"E");
      case 7: return plantedText(std::to_string(8 + pick(15)) + "," + digits(6) + ";10" + digits(1) + "," + digits(6));
      case 8: return plantedText(fullWidth(std::to_string(8 + pick(15)) + "." + digits(5) + "," + "10" + digits(1) + "." + digits(5)));
      case 9: return plantedText("w3gv" + digits(3) + "dn" + digits(1));  // a geohash, 1 m
      case 10: return plantedText("7P28" + digits(2) + "G" + digits(1) + "+" + digits(1) + "X");  // a plus code
      case 11: return plantedText("tiles/19/4" + digits(5) + "/2" + digits(5) + ".png");
      case 12: return remember("_p~iF~ps|U_ulLnnqC_mqNvxq`@" + mark, mark);  // an encoded polyline
      case 13: return plantedText("09" + digits(2) + "\u00A0" + digits(3) + "\u00A0" + digits(3));
      case 14: return plantedText("09" + digits(2) + "\u2011" + digits(3) + "\u2011" + digits(3));
      case 15: return plantedText("09" + digits(1) + "/" + digits(3) + "/" + digits(4));
      case 16: return plantedText("09" + digits(1) + "_" + digits(3) + "_" + digits(4));
      case 17: {
        static const char* const ats[] = {"@b\u00FCcher.vn", "(at)halvora.vn", "\uFF20halvora.vn", "%40halvora.vn"};
        return remember("tai.xe." + mark + ats[pick(4)], mark);
      }
      case 18: {
        static const char* const tokens[] = {"tk_", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.", "", "api/v1?access_token="};
        return remember(tokens[pick(4)] + mark + marker() + marker(), mark);  // short tokens, a JWT, a hex key, a query
      }
      case 19: return remember(mark + "-2FA1-11D2-883F-0016D3CCA427", mark);  // a device UUID
      case 20: return remember("Nguy\u1EC5n V\u0103n " + mark, mark);
      case 21: return plantedText(digits(2) + "F-" + digits(3) + "." + digits(2));  // a licence plate
      case 22: return remember("350 m - " + digits(2) + " Ph\u1ED1 Hu\u1EBF " + mark, mark);
      default: return plantedText(fullWidth(digits(10)));
    }
  }

  // An alert whose every kept field holds a personal value.
  Id personalAlert() {
    std::vector<foundation::Dictionary::Entry> entries;
    for (const std::string_view field : {"id", "code", "type", "kind", "category", "alertType", "warningType", "signType",
                                         "signCode", "distance", "distanceMeters", "distanceInMeters", "distanceText",
                                         "distanceUnit", "unit", "bearing", "heading", "direction", "speedLimit",
                                         "minSpeedLimit", "maxSpeedLimit", "icon"}) {
      entries.emplace_back(text(field), personal());
    }
    return runtime::make<foundation::Dictionary>(std::move(entries));
  }

  // A value under an alert field that looks like private data: a coordinate as a number or in a
  // text, an e-mail address, a phone number, base64 image data or a data URI.
  Id lookalike() {
    const std::string mark = marker();
    switch (pick(12)) {
      case 0: return coordinate();
      case 1: {
        const std::string pair = coordinateText();
        secrets_.push_back(pair);
        return text(pair);
      }
      case 2: return remember("tai.xe." + mark + "@halvora.vn", mark);
      case 3: {
        const std::string phone = phoneText();
        secrets_.push_back(phone);
        return text(phone);
      }
      case 4: return remember("iVBORw0KGgoAAAANSUhEUg" + mark + std::string(40, 'Q'), mark);
      case 5: return remember("data:image/png;base64," + mark, mark);
      default: return personal();
    }
  }

  // An alert whose kept fields, twenty of them (an alert's dictionary is examined up to its 24th
  // key), hold look-alikes, with a key made of data among them.
  Id lookalikes() {
    std::vector<std::string_view> fields = {
        "id", "code", "type", "kind", "category", "alertType", "warningType", "signType", "signCode", "distance",
        "distanceMeters", "distanceInMeters", "distanceText", "distanceUnit", "unit", "bearing", "heading",
        "direction", "speedLimit", "minSpeedLimit", "maxSpeedLimit", "icon", "iconName", "iconPath", "imageId",
        "imagePath"};
    std::shuffle(fields.begin(), fields.end(), random_);
    fields.resize(20);
    std::vector<foundation::Dictionary::Entry> entries;
    for (const std::string_view field : fields) entries.emplace_back(text(field), lookalike());
    entries.emplace(entries.begin() + pick(20), text(dataKey()), dictionary({{"type", text("camera")}}));
    return runtime::make<foundation::Dictionary>(std::move(entries));
  }

  Id position() {
    static const std::vector<std::string> names = {"lat", "LNG", "lon", "x", "Y", "latitude", "LONGITUDE", "vehicleLocation"};
    return dictionary({{names[static_cast<std::size_t>(pick(8))], coordinate()}, {"coordinates", array({coordinate(), coordinate()})}});
  }

  Id alert() {
    return dictionary({{"type", text("camera")},
                       {"distance", number(100 + pick(400))},
                       {"heading", integer(pick(360))},
                       {disguised(), secretText()},
                       {disguised(), dictionary({{"lat", coordinate()}, {"label", secretText()}})},
                       {"position", position()},
                       {"imageBase64Data", imageText()},
                       {"thumbnail", imageBytes()},
                       {"sub", array({dictionary({{"address", secretText()}, {"x", coordinate()}})})}});
  }

  Id hostModel() {
    if (pick(6) == 0) return runtime::make<Object>(throwingModelClass());
    return model(pick(2) == 0 ? "Runner.SpeedCameraAlertModel" : "FLTCarPlayCommonData",
                 {{"upcomingAlerts", array({alert(), model("Runner.RoadSignModel", {{"imageBase64Data", imageText()}})})},
                  {"stickyAlerts", array({dictionary({{"userLocation", position()}})})},
                  {"distance", number(250)},
                  {"imageBase64Data", imageText()},
                  {"type", text("speed-camera")}});
  }

  std::mt19937 random_;
  std::vector<std::string> secrets_;
  std::vector<double> numbers_;
};

// Every number of a JSON value, and every text (keys included), joined by a line break.
void collectNumbersAndTexts(const nlohmann::json& value, std::vector<double>& numbers, std::string& texts) {
  if (value.is_number()) {
    numbers.push_back(value.get<double>());
  } else if (value.is_string()) {
    texts += value.get_ref<const std::string&>() + "\n";
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      texts += key + "\n";
      collectNumbersAndTexts(member, numbers, texts);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) collectNumbersAndTexts(element, numbers, texts);
  }
}

class WarningPrivacy : public session::testing::ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    activation::installInterceptionTable();
    ORNOverrideUploadSettings(ORNUploadSettings{receiver_.receiver().endpoint(), code_, receiver_.caFile().string()});
  }
  void TearDown() override {
    ProbeTest::TearDown();
    ORNOverrideUploadSettings(std::nullopt);
  }

  Id channel(const std::shared_ptr<runtime::Object>& made, const char* name, Object* codec) {
    return runtime::retain(runtime::send<Object*(Object*, Object*, Object*)>(
        made.get(), runtime::sel("initWithName:binaryMessenger:codec:"), text(name).get(), engine_.get(), codec));
  }

  std::string deliveredReport() {
    EXPECT_TRUE(dispatch::runUntil([] {
      return !ORNProbe::shared().running() && !ORNProbe::shared().saving() && !ORNReportUpload::shared().busy();
    }, 60.0));
    const auto uploads = receiver_.receiver().uploads();
    if (uploads.size() != 1) {
      ADD_FAILURE() << "expected one upload, got " << uploads.size();
      return {};
    }
    return uploads.front().body;
  }

  std::shared_ptr<flutter::Engine> engine_ = flutter::Engine::create();
  std::string code_ = receiver::freshUploadCode();
  receiver::LoopbackReceiver receiver_{code_};
};

TEST_F(WarningPrivacy, NoHiddenValueOfAnyPayloadReachesAnyPartOfTheReport) {
  const runtime::Id codec = runtime::make<Object>(opaqueCodecClass());
  const Id method = channel(flutter::MethodChannel::alloc(), "app.halvora/warnings", codec.get());
  const Id basic = channel(flutter::BasicMessageChannel::alloc(), "app.halvora/car-alerts", codec.get());
  ASSERT_TRUE(method && basic);

  // Two warning banners of three labels each, whose texts change with every pause.
  SecretPayloads bannerTexts(20260101);
  std::vector<std::shared_ptr<ui::Label>> labels;
  std::vector<std::shared_ptr<ui::View>> banners;
  const auto writeLabels = [&] {
    for (const auto& label : labels) {
      runtime::send<void(Object*)>(label.get(), runtime::sel("setText:"), bannerTexts.bannerText().get());
    }
    for (const auto& banner : banners) runtime::send<void()>(banner.get(), runtime::sel("setNeedsLayout"));
  };
  for (int count = 0; count < 2; ++count) {
    banners.push_back(runtime::make<ui::View>(warningBannerClass()));
    for (int line = 0; line < 3; ++line) {
      labels.push_back(runtime::make<ui::Label>());
      banners.back()->addSubview(*labels.back());
    }
    root_->view().addSubview(*banners.back());
  }
  writeLabels();

  probe().startForDuration(120);
  SecretPayloads generator(20240611);
  const char* methods[] = {"onSpeedCameraWarning", "alertsUpdated", "update", "trafficSignsChanged"};
  for (int index = 0; index < 400; ++index) {
    if (index % 40 == 0) writeLabels();
    const Id payload = generator.next();
    EXPECT_NO_THROW({
      if (index % 3 == 0) {
        runtime::send<void(Object*)>(basic.get(), runtime::sel("sendMessage:"), payload.get());
      } else {
        runtime::send<void(Object*, Object*)>(method.get(), runtime::sel("invokeMethod:arguments:"),
                                              text(methods[index % 4]).get(), payload.get());
      }
    });
    // Flood bursts and quiet stretches: forty payloads in a second, then a pause.
    runFor(index % 40 == 39 ? 4.0 : 0.025);
  }
  const std::string report = deliveredReport();
  ASSERT_FALSE(report.empty());

  for (const auto* hidden : {&generator, &bannerTexts}) {
    for (const std::string& secret : hidden->secrets()) {
      const auto at = report.find(secret);
      EXPECT_EQ(at, std::string::npos) << "found: " << secret << " in " << report.substr(at < 300 ? 0 : at - 300, 400);
    }
  }
  // No planted number reaches the report with its value, as a number or inside any text.
  std::vector<double> reportNumbers;
  std::string reportTexts;
  collectNumbersAndTexts(nlohmann::json::parse(report), reportNumbers, reportTexts);
  std::ranges::sort(reportNumbers);
  for (const double planted : generator.numbers()) {
    EXPECT_FALSE(std::ranges::binary_search(reportNumbers, planted)) << "found the number " << planted;
    const std::string written = nlohmann::json(planted).dump();
    EXPECT_EQ(reportTexts.find(written), std::string::npos) << "found the number " << written << " in a text";
  }
  EXPECT_GT(generator.numbers().size(), 50U);

  // Not vacuous: the trace stored events with their alert fields, model reads and image lengths.
  const auto trace = nlohmann::json::parse(report)["warningTrace"];
  EXPECT_GE(trace["events"].size(), 50U);
  EXPECT_NE(report.find("\"omitted\":true"), std::string::npos);
  EXPECT_NE(report.find("Runner.SpeedCameraAlertModel"), std::string::npos);
  EXPECT_NE(report.find("Runner.SpeedLimitAlert"), std::string::npos) << "personal values read through model getters";
  EXPECT_NE(report.find("\"read-error\""), std::string::npos) << "the model whose getter raised";
  EXPECT_NE(report.find("\"distance\""), std::string::npos);
  EXPECT_GT(trace["rateLimited"].get<std::uint64_t>(), 0U) << "the floods were thinned";
  EXPECT_GT(trace["coordinateCandidateCount"].get<std::uint64_t>(), 0U) << "coordinate look-alikes were withheld";
  EXPECT_GT(generator.secrets().size(), 1000U);
  // The banners were read each time they changed.
  const auto parsed = nlohmann::json::parse(report);
  EXPECT_GE(parsed["timeline"]["eventsByKind"]["ui"].size(), 10U);
  EXPECT_GT(parsed["passiveRuntime"]["uiScans"].get<std::uint64_t>(), 0U);
}

}  // namespace
}  // namespace orn::warning::testing
