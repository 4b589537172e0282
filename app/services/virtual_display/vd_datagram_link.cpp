/*
 * Wraps a QUIC socket's datagram link in the interface the display code uses, forwarding each call
 * unchanged. vdDatagramLinkOf() hands out the wrappers and remembers them weakly, so that repeated
 * calls for one link share a wrapper.
 */
#include "services/virtual_display/vd_datagram_link.h"

#include <map>
#include <utility>

#include "services/connection/iroh_ssh_socket.h"

namespace vessa {
namespace {

class QuicDatagramLink final : public VdDatagramLink {
 public:
  explicit QuicDatagramLink(std::shared_ptr<iroh_internal::IrohVdDatagramLink> link) : link_(std::move(link)) {}
  const std::string& connectionId() const override { return link_->connectionId(); }
  Stream<IrohBytes> packets() override { return link_->packets(); }
  Stream<bool> paths() override { return link_->paths(); }
  bool isDirect() const override { return link_->isDirect(); }
  Future<IrohDatagramStatus> status() override { return link_->status(); }
  Future<void> enableRelayFallback() override { return link_->enableRelayFallback(); }
  Future<IrohDatagramStatus> send(IrohBytes datagram) override { return link_->send(std::move(datagram)); }

 private:
  // Keeps the link alive as long as the view, so its address, the key in the view map, cannot be
  // reused meanwhile.
  std::shared_ptr<iroh_internal::IrohVdDatagramLink> link_;
};

}  // namespace

std::shared_ptr<VdDatagramLink> vdDatagramLinkOf(const std::shared_ptr<iroh_internal::IrohVdDatagramLink>& link) {
  if (!link) return nullptr;
  // One view per link, so the registry's identity checks see the same link
  // whoever asks; forgotten once no holder keeps the view.
  static std::map<const iroh_internal::IrohVdDatagramLink*, std::weak_ptr<VdDatagramLink>> views;
  std::erase_if(views, [](const auto& entry) { return entry.second.expired(); });
  // Indexing adds an empty entry for an unknown link; its lock() gives null, and the entry is
  // filled below.
  if (auto known = views[link.get()].lock()) return known;
  auto view = std::make_shared<QuicDatagramLink>(link);
  views[link.get()] = view;
  return view;
}

}  // namespace vessa
