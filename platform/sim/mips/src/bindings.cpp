// Looking an import up by library and NID.
#include "sim/mips/bindings.h"

#include <nettle/sha1.h>

#include <cstring>
#include <map>
#include <utility>

namespace sim::mips {

uint32_t NidOf(const std::string& name) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, name.size(), reinterpret_cast<const uint8_t*>(name.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
  uint32_t nid;
  std::memcpy(&nid, digest, sizeof nid);  // the host is little-endian, as the NID's bytes are
  return nid;
}

const Binding* FindBinding(const std::string& library, uint32_t nid) {
  static const auto* byKey = [] {
    auto* table = new std::map<std::pair<std::string, uint32_t>, const Binding*>();
    for (const auto* list : {&KernelBindings(), &SysclibBindings()}) {
      for (const Binding& b : *list) (*table)[{b.library, NidOf(b.name)}] = &b;
    }
    return table;
  }();
  auto found = byKey->find({library, nid});
  return found == byKey->end() ? nullptr : found->second;
}

}  // namespace sim::mips
