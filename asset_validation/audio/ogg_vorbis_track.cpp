// Ogg Vorbis through libvorbisfile, reading from the caller's bytes.
#include <cstdio>
#include <cstring>
#include <optional>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include "asset_validation/audio/audio_track.hpp"

namespace vornakel::asset_validation {
namespace {

struct MemorySource {
  Bytes bytes;
  std::size_t pos = 0;
};

std::size_t memory_read(void* out, std::size_t size, std::size_t count, void* source) {
  auto& s = *static_cast<MemorySource*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(count, (s.bytes.size() - s.pos) / size);
  std::memcpy(out, s.bytes.data() + s.pos, n * size);
  s.pos += n * size;
  return n;
}

long memory_tell(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->pos); }

int memory_seek(void* source, ogg_int64_t offset, int whence) {
  auto& s = *static_cast<MemorySource*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(s.pos);
  else if (whence == SEEK_END) base = static_cast<ogg_int64_t>(s.bytes.size());
  else if (whence != SEEK_SET) return -1;
  if (offset < -base || offset > static_cast<ogg_int64_t>(s.bytes.size()) - base) return -1;
  s.pos = static_cast<std::size_t>(base + offset);
  return 0;
}

// The length the container declares for all its links: vorbisfile's seekable scan reads the
// last granule position of each link and takes away where the link started.
std::optional<std::uint64_t> declared_stream_frames(Bytes bytes) {
  MemorySource source{bytes};
  OggVorbis_File file{};
  const ov_callbacks callbacks{memory_read, memory_seek, nullptr, memory_tell};
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return std::nullopt;
  const ogg_int64_t total = ov_pcm_total(&file, -1);
  ov_clear(&file);
  if (total < 0) return std::nullopt;
  return static_cast<std::uint64_t>(total);
}

// True when the bytes begin a well-formed Ogg stream (a first page that checks out), whatever
// codec it carries: such a file is readable, only its codec may be unknown (Opus, FLAC ...).
bool starts_with_ogg_stream(Bytes bytes) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  const std::size_t n = std::min<std::size_t>(bytes.size(), 65536);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
  bool found = false;
  if (buffer) {
    std::memcpy(buffer, bytes.data(), n);
    ogg_sync_wrote(&sync, static_cast<long>(n));
    ogg_page page;
    found = ogg_sync_pageout(&sync, &page) == 1 && ogg_page_bos(&page);
  }
  ogg_sync_clear(&sync);
  return found;
}

class OggVorbisTrack final : public AudioTrackDecoder {
 public:
  explicit OggVorbisTrack(Bytes bytes) : source_{bytes} {}
  ~OggVorbisTrack() override {
    if (open_) ov_clear(&file_);
  }
  OggVorbisTrack(const OggVorbisTrack&) = delete;
  OggVorbisTrack& operator=(const OggVorbisTrack&) = delete;

  int open() {
    // Decoded as a plain stream, front to back: in its seekable mode vorbisfile was seen to skip
    // the whole first link of a chained file. The seekable mode only measures the length.
    const ov_callbacks callbacks{memory_read, nullptr, nullptr, memory_tell};
    const int rc = ov_open_callbacks(&source_, &file_, nullptr, 0, callbacks);
    open_ = rc == 0;
    if (open_) declared_ = declared_stream_frames(source_.bytes);
    return rc;
  }

  std::optional<std::uint64_t> declared_frames() const override { return declared_; }

  PacketOutcome next_packet(AudioBuffer& out) override {
    float** pcm = nullptr;
    int link = 0;  // always 0 when not seeking
    // One call hands back the samples of one decoded packet (vorbis blocks hold at most 4096).
    const long frames = ov_read_float(&file_, &pcm, 8192, &link);
    if (frames == 0) return PacketOutcome::end_of_stream;
    // A hole is a gap in the pages (a damaged page was dropped, or a new link begins): reading
    // goes on after it, and a loss that matters shows against the declared length.
    if (frames == OV_HOLE) return PacketOutcome::other_track;
    if (frames == OV_EBADLINK || frames == OV_EREAD) return PacketOutcome::read_error;
    if (frames < 0) return PacketOutcome::decode_error;
    const vorbis_info* info = ov_info(&file_, -1);  // the link being decoded
    if (!info) return PacketOutcome::decode_error;
    out.sample_rate = info->rate > 0 && info->rate <= 0x7FFFFFFF ? static_cast<std::uint32_t>(info->rate) : 0;
    out.channels = info->channels > 0 ? static_cast<std::uint32_t>(info->channels) : 0;
    out.frames = static_cast<std::uint64_t>(frames);
    return PacketOutcome::decoded;
  }

 private:
  MemorySource source_;
  OggVorbis_File file_{};
  bool open_ = false;
  std::optional<std::uint64_t> declared_;
};

}  // namespace

AudioOpenResult open_ogg_vorbis_track(Bytes bytes) {
  auto track = std::make_unique<OggVorbisTrack>(bytes);
  const int rc = track->open();
  if (rc == 0) return track;
  if (rc == OV_ENOTVORBIS) {
    return std::unexpected(starts_with_ogg_stream(bytes) ? AudioOpenFailure::codec_unavailable
                                                         : AudioOpenFailure::unreadable);
  }
  if (rc == OV_EBADHEADER || rc == OV_EVERSION) return std::unexpected(AudioOpenFailure::codec_unavailable);
  return std::unexpected(AudioOpenFailure::unreadable);
}

}  // namespace vornakel::asset_validation
