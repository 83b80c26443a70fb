#include "object_graph.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/flutter/typed_data.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"

namespace orn::fuzz {

std::uint8_t InputBytes::byte() noexcept {
  if (bytes_.empty()) return 0;
  const std::uint8_t first = bytes_.front();
  bytes_ = bytes_.subspan(1);
  return first;
}

std::span<const std::uint8_t> InputBytes::take(std::size_t count) noexcept {
  const auto taken = bytes_.first(std::min(count, bytes_.size()));
  bytes_ = bytes_.subspan(taken.size());
  return taken;
}

std::string_view InputBytes::text(std::size_t longest) noexcept {
  const auto bytes = take(byte() % (longest + 1));
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

namespace {

using runtime::Class;
using runtime::Id;
using runtime::Object;
using runtime::SEL;

// --- Getters --------------------------------------------------------------------------------

std::size_t getterIndex(SEL cmd) {
  const auto* found = std::find(kModelGetterNames.begin(), kModelGetterNames.end(), cmd->name());
  return static_cast<std::size_t>(found - kModelGetterNames.begin());
}

const GetterReply& replyTo(Object* self, SEL cmd) {
  const GetterReply& reply = static_cast<const RandomModel*>(self)->reply(getterIndex(cmd));
  switch (reply.outcome) {
    case GetterOutcome::RaisesRuntimeException:
      throw runtime::Exception(runtime::kInternalInconsistencyException, std::string(cmd->name()) + " is not loaded");
    case GetterOutcome::RaisesHostFailure:
      throw HostFailure(std::string(cmd->name()) + " failed in the host");
    case GetterOutcome::Returns:
      break;
  }
  return reply;
}

Object* objectGetter(Object* self, SEL cmd) { return replyTo(self, cmd).object.get(); }

Object* objectGetterWithArgument(Object* self, SEL cmd, Object*) { return objectGetter(self, cmd); }

template <class Scalar>
Scalar scalarGetter(Object* self, SEL cmd) {
  const GetterReply& reply = replyTo(self, cmd);
  if constexpr (std::is_same_v<Scalar, bool>) {
    return (reply.bits[0] & 1) != 0;
  } else {
    static_assert(sizeof(Scalar) <= sizeof reply.bits);
    Scalar value;
    std::memcpy(&value, reply.bits.data(), sizeof value);
    return value;
  }
}

const char* cStringGetter(Object* self, SEL cmd) { return replyTo(self, cmd).text.c_str(); }

void voidGetter(Object* self, SEL cmd) { replyTo(self, cmd); }

Class* classGetter(Object* self, SEL cmd) {
  replyTo(self, cmd);
  return runtime::rootClass();
}

SEL selectorGetter(Object* self, SEL cmd) {
  replyTo(self, cmd);
  return cmd;
}

const void* pointerGetter(Object* self, SEL cmd) { return replyTo(self, cmd).bits.data(); }

struct Point {
  double x;
  double y;
};
struct Pair {
  int first;
  int second;
};
union Mixed {
  int whole;
  double fraction;
};

struct ShapeEntry {
  GetterShape shape;
  runtime::IMP implementation;
};

// Every way a getter is declared; index 0 is a getter the class lacks.
const std::vector<ShapeEntry>& shapeTable() {
  using runtime::imp;
  static const std::vector<ShapeEntry> table{
      {{"", "", false}, nullptr},
      {{"@16@0:8", "@", true}, imp(&objectGetter)},
      {{"@\"NSString\"16@0:8", "@\"NSString\"", true}, imp(&objectGetter)},
      {{"r@16@0:8", "@", true}, imp(&objectGetter)},
      {{"@?16@0:8", "@?", true}, imp(&objectGetter)},
      {{"B16@0:8", "B", true}, imp(&scalarGetter<bool>)},
      {{"c16@0:8", "c", true}, imp(&scalarGetter<signed char>)},
      {{"C16@0:8", "C", true}, imp(&scalarGetter<unsigned char>)},
      {{"s16@0:8", "s", true}, imp(&scalarGetter<short>)},
      {{"S16@0:8", "S", true}, imp(&scalarGetter<unsigned short>)},
      {{"i16@0:8", "i", true}, imp(&scalarGetter<int>)},
      {{"I16@0:8", "I", true}, imp(&scalarGetter<unsigned int>)},
      {{"l16@0:8", "l", true}, imp(&scalarGetter<long>)},
      {{"L16@0:8", "L", true}, imp(&scalarGetter<unsigned long>)},
      {{"q16@0:8", "q", true}, imp(&scalarGetter<long long>)},
      {{"Vq16@0:8", "q", true}, imp(&scalarGetter<long long>)},
      {{"Q16@0:8", "Q", true}, imp(&scalarGetter<unsigned long long>)},
      {{"f16@0:8", "f", true}, imp(&scalarGetter<float>)},
      {{"d16@0:8", "d", true}, imp(&scalarGetter<double>)},
      {{"D16@0:8", "D", false}, imp(&scalarGetter<long double>)},
      {{"r*16@0:8", "*", false}, imp(&cStringGetter)},
      {{"{CGPoint=dd}16@0:8", "{CGPoint=dd}", false}, imp(&scalarGetter<Point>)},
      {{"{Pair=ii}16@0:8", "{Pair=ii}", false}, imp(&scalarGetter<Pair>)},
      {{"(Mixed=id)16@0:8", "(Mixed=id)", false}, imp(&scalarGetter<Mixed>)},
      {{"v16@0:8", "v", false}, imp(&voidGetter)},
      {{"#16@0:8", "#", false}, imp(&classGetter)},
      {{":16@0:8", ":", false}, imp(&selectorGetter)},
      {{"^i16@0:8", "^i", false}, imp(&pointerGetter)},
      {{"@24@0:8@16", "@", false}, imp(&objectGetterWithArgument)},
      {{"{Broken=i16@0:8", "", false}, imp(&scalarGetter<int>)},
  };
  return table;
}

// --- The class pool -------------------------------------------------------------------------

// Names of the host's models, and of classes that must stay unread (refused words, no host prefix,
// wrong case, no model word).
constexpr std::array<std::string_view, 16> kClassNames{
    "Runner.SpeedLimitAlert",   "Runner.CameraWarning",      "halvora_TrafficAlert",       "halvora_RoadSignModel",
    "halvora_TrafficSignModel", "FLTCarPlayCommonData",      "FLTCarPlayOverlayAlert",     "Runner.SignModelCache",
    "Runner.RouteOverlay",      "Runner.AccountAlertSettings", "Runner.LoginWarning",      "halvora_UserProfileOverlay",
    "FLTCarPlayCredentialAlert", "Runner.MapCamera",         "Other.SpeedAlert",           "runner.speedalert"};
constexpr std::size_t kLayouts = 64;

// Layouts below the shape count give every getter that one shape; the others mix shapes.
std::size_t shapeIndexOf(std::size_t layout, std::size_t getter) {
  const std::size_t shapes = shapeTable().size();
  if (layout < shapes) return layout;
  const std::size_t mixed = (layout * 2654435761u + getter * 40503u + (layout ^ getter) * 97u) >> 5;
  return mixed % shapes;
}

struct PoolClass {
  Class* cls;
  std::vector<const GetterShape*> shapes;
};

const PoolClass& poolClass(std::size_t name, std::size_t layout) {
  static std::mutex mutex;
  static std::map<std::pair<std::size_t, std::size_t>, PoolClass> pool;
  const std::lock_guard lock(mutex);
  const auto key = std::make_pair(name, layout);
  if (const auto found = pool.find(key); found != pool.end()) return found->second;

  const std::string className = std::string(kClassNames[name]) + "_" + std::to_string(layout);
  PoolClass made{runtime::registerClass(className, runtime::rootClass(), "/fuzz/Runner.app/Runner"), {}};
  if (made.cls == nullptr) throw std::logic_error("the class " + className + " exists already");
  for (std::size_t getter = 0; getter < kModelGetterNames.size(); ++getter) {
    const ShapeEntry& entry = shapeTable()[shapeIndexOf(layout, getter)];
    made.shapes.push_back(entry.implementation ? &entry.shape : nullptr);
    if (entry.implementation) {
      made.cls->addMethod(runtime::sel(kModelGetterNames[getter]), entry.implementation, entry.shape.types);
    }
  }
  return pool.emplace(key, std::move(made)).first->second;
}

// Texts the host puts in its payloads: distances, speeds, positions, image data, keys.
constexpr std::array<std::string_view, 12> kMeaningfulTexts{
    "500 m", "1,2 km", "80", "km/h", "10.776889,106.700806", "data:image/png;base64,iVBORw0KGgo=",
    "/var/mobile/Containers/Data/camera.png", "-----BEGIN PRIVATE KEY-----", "Cẩn thận: camera phạt nguội",
    "speed_camera", "", "\xF0\x9F\x9A\xA8"};
constexpr std::array<std::string_view, 12> kKeys{
    "type", "distance", "speedLimit", "latitude", "longitude", "imageBase64Data", "imagePath", "upcomingAlerts",
    "stickyAlerts", "code", "label", "privateKey"};
constexpr std::string_view kScalarCodes = "BcCsSiIlLqQfd";

void breakCycles(const Id& node) {
  if (auto* dictionary = foundation::valueAs<foundation::Dictionary>(node.get())) {
    std::vector<Id> keys;
    for (const auto& entry : dictionary->entries()) keys.push_back(entry.first);
    for (const Id& key : keys) dictionary->remove(key.get());
  } else if (auto* model = dynamic_cast<RandomModel*>(node.get())) {
    for (std::size_t index = 0; index < kModelGetterNames.size(); ++index) model->reply(index).object.reset();
  }
}

Id inCollection(Id value) { return value ? std::move(value) : Id(foundation::Null::shared()); }

}  // namespace

ObjectGraph::~ObjectGraph() {
  for (const Id& node : nodes_) breakCycles(node);
}

Id ObjectGraph::kept(Id node, bool mayCloseCycle) {
  if (node) {
    nodes_.push_back(node);
    referable_.push_back(mayCloseCycle);
  }
  return node;
}

Id ObjectGraph::earlierNode() {
  std::vector<std::size_t> candidates;
  for (std::size_t index = 0; index < nodes_.size(); ++index) {
    if (referable_[index]) candidates.push_back(index);
  }
  if (candidates.empty()) return nullptr;
  return nodes_[candidates[input_.byte() % candidates.size()]];
}

Id ObjectGraph::number() {
  const char code = kScalarCodes[input_.byte() % kScalarCodes.size()];
  std::array<std::byte, 8> bits{};
  const auto taken = input_.take(bits.size());
  std::memcpy(bits.data(), taken.data(), taken.size());
  if (code == 'B') bits[0] &= std::byte{1};
  return foundation::Number::fromEncoded(code, bits);
}

Id ObjectGraph::leaf() {
  switch (input_.byte() % 8) {
    case 0: return nullptr;
    case 1: return foundation::Null::shared();
    case 2: return foundation::Number::boolean((input_.byte() & 1) != 0);
    case 3: return number();
    case 4: return runtime::make<foundation::String>(kMeaningfulTexts[input_.byte() % kMeaningfulTexts.size()]);
    case 5: return runtime::make<foundation::String>(input_.text(255));
    case 6: {
      const auto bytes = input_.take(input_.byte());
      return runtime::make<foundation::Data>(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    }
    default: {
      const auto type = static_cast<flutter::TypedDataType>(input_.byte() % 5);
      const auto bytes = input_.take(input_.byte());
      const std::size_t whole = bytes.size() - bytes.size() % flutter::elementSize(type);
      auto data = runtime::make<foundation::Data>(std::span(reinterpret_cast<const std::byte*>(bytes.data()), whole));
      return flutter::TypedData::create(type, std::move(data));
    }
  }
}

Id ObjectGraph::valueAt(std::size_t depth) {
  const bool mayNest = depth < kDeepestGraph && nodes_.size() < kMostNodes;
  switch (input_.byte() % 8) {
    case 0: return mayNest ? array(depth) : leaf();
    case 1: return mayNest ? dictionary(depth) : leaf();
    case 2: return mayNest ? modelAt(depth) : leaf();
    case 3:
      if (Id earlier = earlierNode()) return earlier;
      return leaf();
    default: return kept(leaf(), true);
  }
}

Id ObjectGraph::array(std::size_t depth) {
  auto made = runtime::make<foundation::Array>();
  kept(made, false);
  const std::size_t position = nodes_.size() - 1;
  const std::size_t count = input_.byte() % (kMostElements + 1);
  for (std::size_t index = 0; index < count; ++index) made->add(inCollection(valueAt(depth + 1)));
  referable_[position] = true;  // finished: a reference to it closes no cycle
  return made;
}

Id ObjectGraph::dictionaryKey() {
  switch (input_.byte() % 4) {
    case 0: return runtime::make<foundation::String>(input_.text(32));
    case 1: return number();
    default: return runtime::make<foundation::String>(kKeys[input_.byte() % kKeys.size()]);
  }
}

Id ObjectGraph::dictionary(std::size_t depth) {
  auto made = runtime::make<foundation::Dictionary>();
  kept(made, true);
  const std::size_t count = input_.byte() % (kMostElements + 1);
  for (std::size_t index = 0; index < count; ++index) {
    Id key = dictionaryKey();
    made->set(std::move(key), inCollection(valueAt(depth + 1)));
  }
  return made;
}

Id ObjectGraph::modelAt(std::size_t depth) {
  const std::size_t name = input_.byte() % kClassNames.size();
  const PoolClass& pool = poolClass(name, input_.byte() % kLayouts);
  auto made = runtime::make<RandomModel>(pool.cls, pool.shapes);
  kept(made, true);
  for (std::size_t index = 0; index < kModelGetterNames.size(); ++index) {
    GetterReply& reply = made->reply(index);
    const std::uint8_t choice = input_.byte();
    reply.outcome = choice % 8 == 6   ? GetterOutcome::RaisesRuntimeException
                    : choice % 8 == 7 ? GetterOutcome::RaisesHostFailure
                                      : GetterOutcome::Returns;
    const auto bits = input_.take(reply.bits.size());
    std::copy(bits.begin(), bits.end(), reply.bits.begin());
    if (pool.shapes[index] != nullptr && pool.shapes[index]->returnType.starts_with('@')) {
      reply.object = valueAt(depth + 1);
    }
    if (pool.shapes[index] != nullptr && pool.shapes[index]->returnType == "*") reply.text = input_.text(64);
  }
  return made;
}

}  // namespace orn::fuzz
