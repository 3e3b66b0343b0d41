/*
 * Moves a ZIP between a local file and the web service in a fixed order of requests. An upload
 * opens the archive once, asks for a storage slot, sends the bytes there or, on a 404, inside the
 * import form, and then runs the import. A download asks the API first and follows at most one 307
 * to storage. Both pass their chunks through callbacks that also update SyncProgress, so a refusal
 * from it stops the transfer.
 */
#include "authoring/client/archive_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "authoring/client/web_url.hpp"
#include "authoring/sync/web_link.hpp"
#include "support/files.hpp"

namespace vornakel::authoring {

namespace {

// 30 minutes, used for the storage transfers, the import and the job download in place of the
// shorter timeout that build_api_request sets.
constexpr std::chrono::seconds transfer_timeout{1800};

AuthoringClientError download_no_reply_error() { return no_reply_error("GET"); }

struct OpenArchive {
  support::FileDescriptor fd;
  std::uint64_t size = 0;
};

Result<OpenArchive, AuthoringClientError> open_archive(const std::filesystem::path& path) {
  auto fd = support::open_no_follow(path, O_RDONLY);
  if (!fd) return std::unexpected(authoring_io_error());
  struct stat st {};
  // The size comes from the open descriptor, not from the path, so the size declared to the
  // service and the bytes read later belong to the same file even if the path is replaced
  // meanwhile.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(authoring_io_error());
  return OpenArchive{std::move(*fd), static_cast<std::uint64_t>(st.st_size)};
}

// Feeds the file part from the open archive and counts every chunk into the progress. With
// `final`, handing over the last byte moves the sync to its last, uncancellable step.
PartReader archive_progress_reader(int fd, SyncProgress& progress, bool final, std::uint64_t size) {
  // The counter is shared so that copies of the callable keep one count. The lambda holds progress
  // by reference and a bare descriptor, so both must outlive the form.
  auto remaining = std::make_shared<std::uint64_t>(size);
  return [fd, &progress, final, remaining](char* buffer, std::size_t capacity) -> std::optional<std::size_t> {
    ssize_t n;
    do {
      n = ::read(fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    const auto got = static_cast<std::uint64_t>(n);
    // A refused count, as after a cancel, ends the read like an I/O error, so callers ask progress
    // for the real reason afterwards.
    if (!progress.add_bytes(got)) return std::nullopt;
    // The end-of-file read has got 0 and must not set the step again. With size 100 and chunks of
    // 64 and 36, the counter goes to 36 and then 0, and the step changes before the last 36 bytes
    // are handed over. The clamp keeps a file that grew from wrapping the counter.
    if (final && got > 0) {
      *remaining = *remaining > got ? *remaining - got : 0;
      if (*remaining == 0 && !progress.set_step_final("Webにバージョンを保存しています")) return std::nullopt;
    }
    return static_cast<std::size_t>(n);
  };
}

Result<void, AuthoringClientError> add_archive_file_part(Form& form, const OpenArchive& archive,
                                                         SyncProgress& progress, bool final) {
  // Set before any byte is read, so that the reader's counts fall under this step and its total.
  TRY(progress.set_step("Webに送信しています", archive.size));
  FormPart part;
  part.name = "file";
  part.reader = archive_progress_reader(archive.fd.get(), progress, final, archive.size);
  part.size = archive.size;
  part.file_name = "world.zip";
  part.content_type = "application/zip";
  form.push_back(std::move(part));
  return {};
}

FormPart text_part(std::string name, std::string text) {
  FormPart part;
  part.name = std::move(name);
  part.text = std::move(text);
  return part;
}

// Only the status of a storage reply matters; its body is never read.
class StatusOnly final : public ReplyHandler {
 public:
  int status = 0;
  bool on_head(int s, const std::vector<HttpHeader>&) override {
    status = s;
    // Stopping at the head makes perform_http report a failure even when storage took the file.
    // The caller therefore judges by status, which stays 0 if no head came.
    return false;
  }
  bool on_body(std::string_view) override { return false; }
};

struct Slot {
  std::string upload_url;
  std::string id;
  Form fields;
};

// Any missing or mistyped piece refuses the whole slot, so nothing is sent on a half-read reply.
// The caller appends the file after these fields, which puts it last in the form.
Result<Slot, AuthoringClientError> read_slot(const AuthoringClient& client, const Json& reply) {
  const std::string* url = support::json_string_member(reply, "upload_url");
  if (url == nullptr) return std::unexpected(transfer_target_error());
  Slot slot;
  slot.upload_url = TRY(check_transfer_url(client.config.endpoint, *url));
  const std::string* id = support::json_string_member(reply, "id");
  const Json* fields = support::json_member(reply, "fields");
  if (id == nullptr || fields == nullptr || !fields->is_object()) return std::unexpected(transfer_target_error());
  slot.id = *id;
  for (auto it = fields->cbegin(); it != fields->cend(); ++it) {
    const std::string* value = support::json_string(it.value());
    if (value == nullptr) return std::unexpected(transfer_target_error());
    slot.fields.push_back(text_part(it.key(), *value));
  }
  return slot;
}

// Writes the archive as it arrives into a file created new at the first byte's step.
class ArchiveSink final : public ReplyHandler {
 public:
  ArchiveSink(const std::filesystem::path& destination, SyncProgress& progress, bool follow_redirect)
      : destination_(destination), progress_(progress), follow_redirect_(follow_redirect) {}
  // Any early return thus removes an unfinished file; only keep() prevents it.
  ~ArchiveSink() override { discard(); }

  int status = 0;
  std::vector<HttpHeader> headers;
  std::optional<AuthoringClientError> error;
  std::uint64_t total = 0;

  bool on_head(int s, const std::vector<HttpHeader>& h) override {
    status = s;
    headers = h;
    // Stops without setting error, which is how receive tells a redirect from a failure. No file
    // has been created yet, so the second sink can still create the destination.
    if (s == 307 && follow_redirect_) return false;
    if (s != 200) {
      error = AuthoringClientError("download_failed", "ZIPを取得できませんでした。権限と通信環境を確認してください。", s);
      return false;
    }
    const std::optional<std::uint64_t> length = content_length(h);
    // Refuses an oversized archive before a file exists. on_body counts as well, because the
    // length may be absent.
    if (length && *length > downloaded_archive_limit) return fail(too_large());
    if (auto step = progress_.set_step("Webから受信しています", length); !step) return fail(step.error());
    // O_EXCL makes this fail if the destination exists, and created_ is set only after success, so
    // discard() never removes a file that was there before.
    auto fd = support::open_no_follow(destination_, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!fd) return fail(authoring_io_error());
    fd_ = std::move(*fd);
    created_ = true;
    return true;
  }

  bool on_body(std::string_view chunk) override {
    total += chunk.size();
    // Tested before the write, so the file on disk never exceeds the limit.
    if (total > downloaded_archive_limit) return fail(too_large());
    if (auto added = progress_.add_bytes(chunk.size()); !added) return fail(added.error());
    if (!support::write_all(fd_.get(), chunk)) return fail(authoring_io_error());
    return true;
  }

  // Keeps the finished file.
  void keep() {
    fd_ = support::FileDescriptor();
    // Clearing this disarms discard(), which the destructor still calls.
    created_ = false;
  }
  void discard() {
    fd_ = support::FileDescriptor();
    if (created_) (void)support::remove_file(destination_);
    created_ = false;
  }

 private:
  static AuthoringClientError too_large() { return new_authoring_error("archive_too_large", "ZIPファイルは1,040MiBまでです。"); }
  bool fail(AuthoringClientError e) {
    error = std::move(e);
    return false;
  }

  // Held by reference: the caller's path must outlive the sink, whose destructor may need it to
  // remove the file.
  const std::filesystem::path& destination_;
  SyncProgress& progress_;
  bool follow_redirect_;
  support::FileDescriptor fd_;
  bool created_ = false;
};

bool visible_location(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7E) || b == '\t';
  });
}

// One GET of the archive; on success the file is complete and kept.
Result<void, AuthoringClientError> receive(ArchiveSink& sink, const HttpRequest& request,
                                           const std::shared_ptr<const TrustedRoots>& roots) {
  auto done = perform_http(request, std::monostate{}, roots, sink);
  // The sink's error comes first because it holds the reason; perform_http would only say that the
  // handler stopped.
  if (sink.error) return std::unexpected(*sink.error);
  if (!done && done.error() != HttpFailure::stopped) return std::unexpected(download_no_reply_error());
  if (!done) return {};  // stopped at the head: a redirect for the caller to follow
  // A connection that closes early can look like a normal end. A reply that declares 1000 bytes
  // and delivers 900 is refused here, and the sink then removes the file.
  if (auto length = content_length(sink.headers); length && *length != sink.total)
    return std::unexpected(download_no_reply_error());
  return {};
}

}  // namespace

AuthoringClientError transfer_target_error() {
  return new_authoring_error("invalid_response", "ZIPの転送先を確認できませんでした。");
}

Result<std::string, AuthoringClientError> check_transfer_url(std::string_view base_url, std::string_view text) {
  const std::optional<WebUrl> base = parse_web_url(base_url);
  if (!base) return std::unexpected(transfer_target_error());
  const std::optional<WebUrl> url = parse_web_url(text, &*base);
  if (!url) return std::unexpected(transfer_target_error());
  const bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && url->origin() == base->origin());
  if (!scheme_ok || !url->username.empty() || !url->password.empty() || url->fragment)
    return std::unexpected(transfer_target_error());
  return url->href();
}

Result<Json, AuthoringClientError> upload_world_archive(const AuthoringClient& client,
                                                        const ArchiveUploadRequest& request, SyncProgress& progress) {
  const OpenArchive archive = TRY(open_archive(request.archive_path));
  Json slot_body = Json::object();
  slot_body["bytes"] = archive.size;
  if (request.world_id) slot_body["world_id"] = *request.world_id;
  Form import_form;
  import_form.push_back(text_part("operation_id", request.operation_id));
  import_form.push_back(text_part("name", request.name));
  if (request.world_id) import_form.push_back(text_part("expected_latest_version_id", request.expected_latest_version_id));
  const std::string import_path =
      request.world_id ? "/api/worlds/" + *request.world_id + "/imports/zip/sync" : "/api/imports/zip/sync";

  TRY(progress.set_step("送信先を確認しています", std::nullopt));
  auto slot_reply = send_authoring_request(client, "POST", "/api/archive-uploads", slot_body);
  // A 404 is taken to mean that the service has no storage slots, so the file travels in the
  // import form and its reader sets the final step. Any other error ends the upload.
  if (!slot_reply && slot_reply.error().status == 404) {
    TRY(add_archive_file_part(import_form, archive, progress, true));
  } else if (!slot_reply) {
    return std::unexpected(slot_reply.error());
  } else {
    Slot slot = TRY(read_slot(client, *slot_reply));
    TRY(add_archive_file_part(slot.fields, archive, progress, false));
    HttpRequest storage{"POST", slot.upload_url, transfer_timeout, {}};
    StatusOnly answer;
    auto sent = perform_http(storage, slot.fields, client.roots, answer);
    // A cancel also breaks the transfer off, so it is asked about first; otherwise it would be
    // reported as a storage error.
    TRY(progress.check_cancelled());
    if ((!sent && answer.status == 0) || answer.status < 200 || answer.status > 299)
      return std::unexpected(new_authoring_error("storage_error", "ZIPを送信できませんでした。再試行してください。"));
    import_form.push_back(text_part("upload_id", slot.id));
    // No reader runs during this import, as the file is already in storage, so the final step has
    // to be set here, before the request that saves the version.
    TRY(progress.set_step_final("Webにバージョンを保存しています"));
  }

  HttpRequest import_request = TRY(build_api_request(client, "POST", import_path, true));
  import_request.timeout = transfer_timeout;
  auto reply = send_prepared_request(client, import_request, import_form);
  if (!reply) {
    // With the file inside the form, the failure may come from a cancel during the upload, which
    // takes precedence over the network error.
    TRY(progress.check_cancelled());
    return std::unexpected(reply.error());
  }
  return map_api_response(*reply, "POST", session_secret_texts(client));
}

Result<void, AuthoringClientError> download_job_archive(const AuthoringClient& client, std::string_view job_id,
                                                        const std::filesystem::path& destination,
                                                        SyncProgress& progress) {
  TRY(progress.set_step("ZIPを取得しています", std::nullopt));
  HttpRequest request = TRY(build_api_request(client, "GET", "/api/jobs/" + std::string(job_id) + "/download", false));
  request.timeout = transfer_timeout;
  ArchiveSink first(destination, progress, true);
  TRY(receive(first, request, client.roots));
  // Any status but 307 is a complete 200 here, since the sink has turned all others into errors.
  if (first.status != 307) {
    first.keep();
    return {};
  }
  const std::string* location = find_header(first.headers, "location");
  if (location == nullptr || !visible_location(*location)) return std::unexpected(transfer_target_error());
  const std::string target = TRY(check_transfer_url(client.config.endpoint, *location));
  TRY(progress.check_cancelled());
  // Storage is asked without the session: no cookie, no origin, no token.
  const HttpRequest storage{"GET", target, transfer_timeout, {}};
  // With false, another 307 becomes a download error, so redirects cannot chain.
  ArchiveSink second(destination, progress, false);
  TRY(receive(second, storage, client.roots));
  second.keep();
  return {};
}

}  // namespace vornakel::authoring
