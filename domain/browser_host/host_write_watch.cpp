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

namespace {

// Of the receipts only: what their index reads again.
void hear_receipt_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  heard.operations = heard.operations || written.replaced.contains("operations");
  if (heard.all || heard.operations) return;
  if (const auto entries = written.entries.find("operations"); entries != written.entries.end())
    for (const auto& [key, before] : entries->second) heard.operation_entries.insert(key);
}

}  // namespace

const ChatReceiptIndex& hosted_chat_receipts(BrowserHost& host) {
  HeardWrites& heard = host.receipt_writes;
  if (heard.all || heard.operations) {
    host.chat_receipts.rebuild(host.read_state());
  } else {
    for (const std::string& key : heard.operation_entries) host.chat_receipts.refresh(host.read_state(), key);
  }
  heard = HeardWrites::none();
  return host.chat_receipts;
}

HostWriteWatch::HostWriteWatch(BrowserHost& host) : host_(host), found_state_(&host.read_state()) {
  ++host_.write_watches;
}

HostWriteWatch::~HostWriteWatch() {
  --host_.write_watches;
  // The step may have copied the state it found (another holder still read it) and written the copy.
  const Json* sides[] = {found_state_, &host_.read_state()};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) {
      for (HeardWrites* heard : {&host_.access_writes, &host_.area_writes}) hear_writes(*heard, *written);
      hear_receipt_writes(host_.receipt_writes, *written);
    }
    if (sides[0] == sides[1]) break;
  }
}

void HostWriteWatch::hear_receipts() {
  const Json* sides[] = {found_state_, &host_.read_state()};
  for (const Json* side : sides) {
    if (const StateWriteNotes::Written* written = notes_.on(*side)) hear_receipt_writes(host_.receipt_writes, *written);
    if (sides[0] == sides[1]) break;
  }
}

const ChatReceiptIndex& HostWriteWatch::chat_receipts() {
  hear_receipts();
  return hosted_chat_receipts(host_);
}

}  // namespace vornakel::domain
