#include "domain/browser_host/host_write_watch.hpp"

namespace vornakel::domain {

void hear_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  heard.document = heard.document || written.document || written.replaced.contains("document");
  heard.runtime_spawned = heard.runtime_spawned || written.replaced.contains("runtime_spawned") ||
                          written.entries.contains("runtime_spawned");
  heard.runtime_objects = heard.runtime_objects || written.replaced.contains("runtime_objects");
  if (const auto entries = written.entries.find("runtime_objects"); entries != written.entries.end())
    for (const auto& [id, before] : entries->second) heard.runtime_entries.insert(id);
}

HostWriteWatch::HostWriteWatch(BrowserHost& host) : host_(host), found_state_(&host.read_state()) {
  ++host_.write_watches;
}

HostWriteWatch::~HostWriteWatch() {
  --host_.write_watches;
  // The step may have copied the state it found (another holder still read it) and written the copy.
  const Json* sides[] = {found_state_, &host_.read_state()};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side))
      for (HeardWrites* heard : {&host_.access_writes, &host_.area_writes}) hear_writes(*heard, *written);
    if (sides[0] == sides[1]) break;
  }
}

}  // namespace vornakel::domain
