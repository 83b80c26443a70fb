// Per-run identities for host objects: small numbers, dense per kind and starting at 1 in every
// run, in place of addresses. The identity travels with the object as an associated record
// {"generation", "id"}, which lives as long as the object and does not keep it alive; a record of
// an earlier run never matches, so the object is numbered afresh.

#include <mutex>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "platform/foundation/foundation.h"

namespace foundation = orn::foundation;
using namespace orn::evidence;

namespace {

constexpr char kIdentityKey = 0;  // its address is the key
constexpr std::uint32_t kIdentitiesPerKind = 32;
constexpr std::uint32_t kImageIdentities = 128;
constexpr std::size_t kMaximumKinds = 8;

std::uint64_t numberUnder(const foundation::Dictionary& record, std::string_view key) {
  const auto* number = foundation::valueAs<foundation::Number>(record.objectForKey(key));
  return number != nullptr ? number->uint64Value() : 0;
}

orn::runtime::Id identityRecord(std::uint64_t generation, std::uint32_t id) {
  return orn::runtime::make<foundation::Dictionary>(std::vector<foundation::Dictionary::Entry>{
      {orn::runtime::make<foundation::String>("generation"), foundation::Number::of(generation)},
      {orn::runtime::make<foundation::String>("id"), foundation::Number::of(id)},
  });
}

}  // namespace

std::optional<std::uint32_t> ORNEvidenceObject(orn::runtime::Object* object, std::string_view kind) {
  if (object == nullptr || !storeActive()) return std::nullopt;
  std::lock_guard lock(evidenceLock());
  if (!storeActive()) return std::nullopt;
  const std::uint64_t generation = currentGeneration();
  const orn::runtime::Id attached = object->associated(&kIdentityKey);
  if (const auto* record = foundation::valueAs<foundation::Dictionary>(attached.get());
      record != nullptr && numberUnder(*record, "generation") == generation) {
    return static_cast<std::uint32_t>(numberUnder(*record, "id"));
  }
  auto& counters = evidenceState().objectCounters;
  const auto counter = counters.find(kind);
  const std::uint32_t given = counter != counters.end() ? counter->second : 0;
  if (given >= (kind == "image" ? kImageIdentities : kIdentitiesPerKind)) return std::nullopt;
  if (counter == counters.end() && counters.size() >= kMaximumKinds) return std::nullopt;
  const std::uint32_t id = given + 1;
  counters.insert_or_assign(std::string(kind), id);
  object->setAssociated(&kIdentityKey, identityRecord(generation, id));
  return id;
}
