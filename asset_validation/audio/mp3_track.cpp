// MPEG audio layers I to III through libmpg123, reading from the caller's bytes; the declared
// length comes from our own Xing/Info/VBRI reading.
#include <sys/types.h>

#include <cstring>
#include <mutex>

#include <mpg123.h>

#include "asset_validation/audio/audio_track.hpp"
#include "asset_validation/audio/mp3_info_header.hpp"

namespace vornakel::asset_validation {
namespace {

// `pos` never exceeds the size of `bytes`. The read callback's subtraction relies on this, and
// both callbacks preserve it.
struct MemorySource {
  Bytes bytes;
  std::size_t pos = 0;
};

// At the end of the bytes this returns 0, which libmpg123 takes as end of file.
mpg123_ssize_t memory_read(void* source, void* out, std::size_t count) {
  auto& s = *static_cast<MemorySource*>(source);
  const std::size_t n = std::min(count, s.bytes.size() - s.pos);
  std::memcpy(out, s.bytes.data() + s.pos, n);
  s.pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t memory_seek(void* source, off_t offset, int whence) {
  auto& s = *static_cast<MemorySource*>(source);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(s.pos);
  else if (whence == SEEK_END) base = static_cast<off_t>(s.bytes.size());
  else if (whence != SEEK_SET) return -1;
  // Comparing the offset with the room on both sides avoids overflow in the addition. With 100
  // bytes and pos 40, SEEK_CUR accepts -40 to 60. A refused seek leaves the position as it was.
  if (offset < -base || offset > static_cast<off_t>(s.bytes.size()) - base) return -1;
  s.pos = static_cast<std::size_t>(base + offset);
  return static_cast<off_t>(s.pos);
}

// Tracks may be opened from several threads at once; call_once makes the later ones wait until the
// library is set up.
void ensure_mpg123_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// Owns the libmpg123 handle from construction on. open() must succeed before next_packet() is
// called. The library keeps the address of `source_` as its reader, so the object has to stay
// where it is while the handle is open.
class Mp3Track final : public AudioTrackDecoder {
 public:
  Mp3Track(Bytes bytes, mpg123_handle* handle) : source_{bytes}, handle_(handle) {
    if (const auto header = read_mp3_length_header(bytes)) {
      declared_ = header->frames;
      skip_header_frame_ = header->vbri;
    }
  }
  ~Mp3Track() override {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
  // A copy would delete the same handle a second time, and its handle would still read through the
  // first object's `source_`.
  Mp3Track(const Mp3Track&) = delete;
  Mp3Track& operator=(const Mp3Track&) = delete;

  bool open() {
    if (mpg123_replace_reader_handle(handle_, memory_read, memory_seek, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(handle_, &source_) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // Finds the first frame; a file without one is not readable MPEG audio.
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
    set_format(rate, channels, encoding);
    return true;
  }

  std::optional<std::uint64_t> declared_frames() const override { return declared_; }

  // Loops until there is a frame to report, the stream ends or an error occurs, so format notices
  // and the VBRI frame stay hidden from the caller.
  PacketOutcome next_packet(AudioBuffer& out) override {
    for (;;) {
      off_t frame_number = 0;
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int rc = mpg123_decode_frame(handle_, &frame_number, &audio, &bytes);
      if (rc == MPG123_DONE) return PacketOutcome::end_of_stream;
      // The new format must be stored before the byte count is divided, as the frame size may have
      // changed. The notice can arrive without sound, in which case decoding goes on. A changed
      // rate or channel count reaches check_audio with the next buffer and is refused there.
      if (rc == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return PacketOutcome::decode_error;
        set_format(rate, channels, encoding);
        if (bytes == 0) continue;
      } else if (rc != MPG123_OK) {
        // Separates a failure to fetch bytes from one in the MPEG data itself, as check_audio
        // gives them different messages.
        return mpg123_errcode(handle_) == MPG123_ERR_READER ? PacketOutcome::read_error : PacketOutcome::decode_error;
      }
      if (skip_header_frame_) {
        // A VBRI frame carries the length header, not sound.
        skip_header_frame_ = false;
        continue;
      }
      out.sample_rate = rate_;
      out.channels = channels_;
      // Converts bytes to samples per channel: 4,608 bytes of 16-bit stereo, at 4 bytes a frame,
      // are 1,152 frames.
      out.frames = frame_bytes_ == 0 ? 0 : bytes / frame_bytes_;
      return PacketOutcome::decoded;
    }
  }

 private:
  void set_format(long rate, int channels, int encoding) {
    // A rate outside the range becomes 0 rather than being cut to 32 bits, and check_audio refuses
    // 0 as below its minimum.
    rate_ = rate > 0 && rate <= 0x7FFFFFFF ? static_cast<std::uint32_t>(rate) : 0;
    channels_ = channels > 0 ? static_cast<std::uint32_t>(channels) : 0;
    const int sample_bytes = mpg123_encsize(encoding);
    // One frame holds one sample for each channel; 0 marks an unknown encoding and keeps
    // next_packet from dividing by it.
    frame_bytes_ = sample_bytes > 0 ? static_cast<std::size_t>(sample_bytes) * channels_ : 0;
  }

  MemorySource source_;
  mpg123_handle* handle_;
  std::optional<std::uint64_t> declared_;
  bool skip_header_frame_ = false;
  std::uint32_t rate_ = 0;
  std::uint32_t channels_ = 0;
  std::size_t frame_bytes_ = 0;
};

}  // namespace

AudioOpenResult open_mp3_track(Bytes bytes) {
  ensure_mpg123_initialised();
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (!handle) return std::unexpected(AudioOpenFailure::codec_unavailable);
  // From here on the track owns the handle, so the failure return below releases it through the
  // destructor.
  auto track = std::make_unique<Mp3Track>(bytes, handle);
  // Native rate and layout (no resampling hides a change), every frame decoded as stored
  // (no gapless trimming), and the stream's own length notes left to our header reading.
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_STREAMLENGTH, 0);
  mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
  // Comes after both parameter calls because open() already starts reading and settles the output
  // format.
  if (!track->open()) return std::unexpected(AudioOpenFailure::unreadable);
  return track;
}

}  // namespace vornakel::asset_validation
