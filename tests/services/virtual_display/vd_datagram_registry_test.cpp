// The process-wide registry of datagram links by connection id.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/virtual_display/vd_datagram_registry.h"

namespace vessa {
namespace {

// A link that only has an id: the registry reads nothing else.
class IdOnlyLink final : public VdDatagramLink {
 public:
  explicit IdOnlyLink(std::string id) : id_(std::move(id)) {}
  const std::string& connectionId() const override { return id_; }
  Stream<IrohBytes> packets() override { return Stream<IrohBytes>::fromValues({}); }
  Stream<bool> paths() override { return Stream<bool>::fromValues({}); }
  bool isDirect() const override { return false; }
  Future<IrohDatagramStatus> status() override { return Future<IrohDatagramStatus>::fromValue({}); }
  Future<void> enableRelayFallback() override { return Future<void>::fromValue(); }
  Future<IrohDatagramStatus> send(IrohBytes) override { return Future<IrohDatagramStatus>::fromValue({}); }

 private:
  std::string id_;
};

TEST(VdDatagramRegistry, keeps_one_link_per_id_and_unregisters_only_the_link_it_holds) {
  auto first = std::make_shared<IdOnlyLink>("conn-a");
  auto rival = std::make_shared<IdOnlyLink>("conn-a");
  auto other = std::make_shared<IdOnlyLink>("conn-b");
  enum Op { add, remove };
  struct Step {
    const char* name;
    Op op;
    std::shared_ptr<VdDatagramLink> link;
    std::string error;  // empty: succeeds
    std::shared_ptr<VdDatagramLink> heldUnderA;
  };
  const std::vector<Step> steps = {
      {"a first link", add, first, "", first},
      {"the same link again", add, first, "", first},
      {"another link under a taken id", add, rival, "Video datagram connection ID already registered", first},
      {"a link of another id", add, other, "", first},
      {"unregistering a link that is not held", remove, rival, "", first},
      {"unregistering the held link", remove, first, "", nullptr},
      {"the id is free again", add, rival, "", rival},
      {"a late unregister of the replaced link", remove, first, "", rival},
  };
  for (const auto& step : steps) {
    std::string error;
    try {
      if (step.op == add) {
        VdDatagramRegistry::registerLink(step.link);
      } else {
        VdDatagramRegistry::unregisterLink(step.link);
      }
    } catch (const StateError& e) {
      error = e.message();
    }
    EXPECT_EQ(error, step.error) << step.name;
    EXPECT_EQ(VdDatagramRegistry::lookup("conn-a"), step.heldUnderA) << step.name;
  }
  EXPECT_EQ(VdDatagramRegistry::lookup("conn-b"), other);
  VdDatagramRegistry::unregisterLink(rival);
  VdDatagramRegistry::unregisterLink(other);
  EXPECT_EQ(VdDatagramRegistry::lookup("conn-b"), nullptr);
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(VdDatagramRegistry, refuses_ids_out_of_shape_before_storing_anything) {
  struct Case {
    const char* name;
    std::string id;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"at the limit", std::string(VdDatagramRegistry::kMaxConnectionIdBytes, 'x'), true},
      {"one byte over", std::string(VdDatagramRegistry::kMaxConnectionIdBytes + 1, 'x'), false},
      {"128 bytes of two-byte characters", repeated("\xC3\xA9", 64), true},
      {"65 characters that are 130 bytes", repeated("\xC3\xA9", 65), false},
      {"opaque text", "9f0c/\xC3\xA9:viewer 1", true},
  };
  for (const auto& c : cases) {
    auto link = std::make_shared<IdOnlyLink>(c.id);
    bool refused = false;
    try {
      VdDatagramRegistry::registerLink(link);
    } catch (const ArgumentError&) {
      refused = true;
    }
    EXPECT_EQ(!refused, c.accepted) << c.name;
    EXPECT_EQ(VdDatagramRegistry::lookup(c.id), c.accepted ? link : nullptr) << c.name;
    VdDatagramRegistry::unregisterLink(link);
  }
}

}  // namespace
}  // namespace vessa
