/*
 * Pins what check_audio accepts, the figures it reports and the message it gives for a range of
 * broken files. Sounds are synthesised in memory and go through one helper with a clock that
 * stands still, then the summary or the whole error is compared. Limits are tested at the edge and
 * just past it: missing frames, total length, packet count and decoding time. Only the decoding
 * time test uses a clock that moves.
 */
#include "asset_validation/audio/audio_check.hpp"

#include <gtest/gtest.h>

#include "media_fixtures.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::File;
using testing::WavSpec;

constexpr char kSignature[] = "OGG/MP3/WAV形式の音声を指定してください。";
constexpr char kUnreadable[] = "音声ファイルを読み込めません。";
constexpr char kCodec[] = "音声コーデックを読み込めません。";
constexpr char kBudget[] = "音声の検証処理が上限を超えました。短いファイルに分けてください。";
constexpr char kUndecodable[] = "音声を最後まで再生できません。";
constexpr char kLayout[] = "音声のサンプルレート・チャンネル構成が対応範囲外です。";
constexpr char kTooLong[] = "音声は4時間以内にしてください。";
constexpr char kNothing[] = "再生可能な音声データがありません。";
constexpr char kTruncated[] = "音声データが途中で切れています。";

Result<AudioSummary, CodeMessageError> check(const File& f) {
  // Nothing advances this clock, so a budget refusal seen through this helper comes from the
  // packet count and not from a slow machine.
  const support::ManualClock clock(1'000'000);
  return check_audio(f, clock);
}

struct Expected {
  const char* mime;
  std::uint32_t rate;
  std::uint32_t channels;
  std::uint64_t frames;
  std::uint64_t duration_ms;
};

void expect_summary(const char* name, const File& f, const Expected& e) {
  const auto result = check(f);
  // ASSERT leaves only this helper, so the caller goes on with its next row. The name is in each
  // message because the reported line is the same for every case.
  ASSERT_TRUE(result.has_value()) << name << ": " << result.error().to_string();
  EXPECT_EQ(result->mime_type, e.mime) << name;
  EXPECT_EQ(result->sample_rate, e.rate) << name;
  EXPECT_EQ(result->channels, e.channels) << name;
  EXPECT_EQ(result->frames, e.frames) << name;
  EXPECT_EQ(result->duration_ms, e.duration_ms) << name;
}

void expect_refusal(const char* name, const File& f, const char* message) {
  const auto result = check(f);
  ASSERT_FALSE(result.has_value()) << name << " was accepted";
  EXPECT_EQ(result.error(), new_code_message_error("invalid_request", message)) << name;
}

TEST(AudioCheck, WavFormsGiveTheirExactSummaries) {
  // ADPCM is stored in blocks that hold a fixed number of frames, which depends on the codec and
  // the channel count. The ADPCM rows use whole multiples of these values, so the expected frame
  // count has no padding from a half-used block.
  const std::uint64_t ima = testing::adpcm_frames_per_block(0x11, 2);
  const std::uint64_t ms = testing::adpcm_frames_per_block(0x02, 1);
  struct Case {
    const char* name;
    WavSpec spec;
    Expected expected;
  };
  // Durations are whole milliseconds, rounded down: 44,099 frames at 44,100 Hz is 999.98 ms and
  // gives 999, and 1,000 frames at 192,000 Hz is 5.2 ms and gives 5. Extensible headers must give
  // the same kind of summary as plain ones.
  const Case cases[] = {
      {"pcm16 stereo one second", {1, 2, 44'100, 16, 44'100}, {"audio/wav", 44'100, 2, 44'100, 1'000}},
      {"duration rounds down", {1, 2, 44'100, 16, 44'099}, {"audio/wav", 44'100, 2, 44'099, 999}},
      {"pcm8 lowest rate mono", {1, 1, 8'000, 8, 8'000}, {"audio/wav", 8'000, 1, 8'000, 1'000}},
      {"pcm24 highest rate eight channels", {1, 8, 192'000, 24, 1'000}, {"audio/wav", 192'000, 8, 1'000, 5}},
      {"pcm32", {1, 1, 22'050, 32, 22'050}, {"audio/wav", 22'050, 1, 22'050, 1'000}},
      {"float32", {3, 2, 48'000, 32, 12'000}, {"audio/wav", 48'000, 2, 12'000, 250}},
      {"float64", {3, 1, 48'000, 64, 480}, {"audio/wav", 48'000, 1, 480, 10}},
      {"a-law", {6, 1, 8'000, 8, 4'000}, {"audio/wav", 8'000, 1, 4'000, 500}},
      {"mu-law", {7, 2, 8'000, 8, 800}, {"audio/wav", 8'000, 2, 800, 100}},
      {"extensible pcm", {1, 2, 48'000, 16, 4'800, true}, {"audio/wav", 48'000, 2, 4'800, 100}},
      {"extensible float", {3, 1, 96'000, 32, 9'600, true}, {"audio/wav", 96'000, 1, 9'600, 100}},
      {"ima adpcm", {0x11, 2, 32'000, 4, ima * 10}, {"audio/wav", 32'000, 2, ima * 10, ima * 10 * 1000 / 32'000}},
      {"ms adpcm", {0x02, 1, 16'000, 4, ms * 3}, {"audio/wav", 16'000, 1, ms * 3, ms * 3 * 1000 / 16'000}},
  };
  for (const auto& c : cases) expect_summary(c.name, testing::make_wav(c.spec), c.expected);
}

TEST(AudioCheck, OggAndMp3GiveTheirExactSummaries) {
  // Ogg lengths are exact, so 12,345 frames at 8,000 Hz give 1,543 ms. MPEG lengths are the frames
  // in the file times the samples per frame: 1,152 for MPEG-1 Layers II and III (50 × 1,152 =
  // 57,600), 576 for MPEG-2 Layer III (40 × 576 = 23,040) and 384 for Layer I (125 × 384 =
  // 48,000).
  expect_summary("ogg vorbis", testing::make_ogg_vorbis(44'100, 2, 44'100), {"audio/ogg", 44'100, 2, 44'100, 1'000});
  expect_summary("ogg vorbis mono", testing::make_ogg_vorbis(8'000, 1, 12'345), {"audio/ogg", 8'000, 1, 12'345, 1'543});
  expect_summary("mp3 with info header", testing::make_mp3(50, 50), {"audio/mpeg", 48'000, 1, 57'600, 1'200});
  expect_summary("mp3 with id3 tag", testing::make_mp3(10, -1, true), {"audio/mpeg", 48'000, 1, 11'520, 240});
  using testing::MpegForm;
  expect_summary("mpeg-2 layer iii with info header", testing::make_mp3(40, 40, false, false, MpegForm::mpeg2_layer3),
                 {"audio/mpeg", 24'000, 1, 23'040, 960});
  expect_summary("layer ii", testing::make_mp3(25, -1, false, false, MpegForm::mpeg1_layer2),
                 {"audio/mpeg", 48'000, 1, 28'800, 600});
  expect_summary("layer i", testing::make_mp3(125, -1, false, false, MpegForm::mpeg1_layer1),
                 {"audio/mpeg", 48'000, 1, 48'000, 1'000});
}

TEST(AudioCheck, ShortfallAgainstTheDeclaredLengthIsToleratedUpToATenthOfASecond) {
  // 480,000 frames declared at 48 kHz: the tolerance is 4,800 frames.
  const auto wav_declaring_480000 = [](std::uint64_t present) {
    // The last field adds to the data size written in the header, at two bytes per frame. With
    // 475,200 frames present it adds 9,600 bytes, so the header still declares 480,000. The
    // subtraction is unsigned, so present must not exceed 480,000.
    return testing::make_wav({1, 1, 48'000, 16, present, false,
                              static_cast<std::int64_t>((480'000 - present) * 2)});
  };
  expect_summary("wav at the tolerance", wav_declaring_480000(475'200), {"audio/wav", 48'000, 1, 475'200, 9'900});
  expect_refusal("wav just past the tolerance", wav_declaring_480000(475'199), kTruncated);
  // A cut in the middle of a frame leaves only whole frames.
  File half_frame = wav_declaring_480000(475'200);
  // One byte is half of a 16-bit mono frame. It must neither count as a frame nor turn a shortfall
  // that is just tolerated into a refusal.
  half_frame.push_back(0);
  expect_summary("wav with a partial last frame", half_frame, {"audio/wav", 48'000, 1, 475'200, 9'900});

  // 1152 frames per MPEG frame: four missing frames (4,608) pass, five (5,760) do not.
  expect_summary("mp3 four frames short", testing::make_mp3(20, 24), {"audio/mpeg", 48'000, 1, 23'040, 480});
  // The first argument is the number of frames written and the second the number the header
  // declares. The VBRI form below must lead to the same refusal.
  expect_refusal("mp3 five frames short", testing::make_mp3(20, 25), kTruncated);
  expect_refusal("mp3 vbri five frames short", testing::make_mp3(20, 25, false, true), kTruncated);
  // 576 frames each at 24 kHz (tolerance 2,400): four missing frames pass, five do not.
  expect_summary("mpeg-2 four frames short", testing::make_mp3(40, 44, false, false, testing::MpegForm::mpeg2_layer3),
                 {"audio/mpeg", 24'000, 1, 23'040, 960});
  expect_refusal("mpeg-2 five frames short", testing::make_mp3(40, 45, false, false, testing::MpegForm::mpeg2_layer3),
                 kTruncated);
  // 384 frames each for Layer I (tolerance 4,800): twelve missing frames pass, thirteen do not.
  expect_summary("layer i vbri twelve frames short", testing::make_mp3(125, 137, false, true, testing::MpegForm::mpeg1_layer1),
                 {"audio/mpeg", 48'000, 1, 48'000, 1'000});
  expect_refusal("layer i vbri thirteen frames short",
                 testing::make_mp3(125, 138, false, true, testing::MpegForm::mpeg1_layer1), kTruncated);
  // No length is declared, so there is nothing to fall short of, and the 3 × 1,152 = 3,456 decoded
  // frames are simply reported.
  expect_summary("mp3 without a declared length", testing::make_mp3(3), {"audio/mpeg", 48'000, 1, 3'456, 72});
}

TEST(AudioCheck, LengthLimitIsFourHoursOfDecodedFrames) {
  // 8 kHz, 8-bit mono: one byte per frame.
  const std::uint64_t four_hours = 14'400ull * 8'000;
  // The file is built once, with 115,200,001 frames, and the passing case below reuses it by
  // changing only the header. That avoids building a second file of more than 100 MB.
  File wav = testing::make_wav({1, 1, 8'000, 8, four_hours + 1});
  expect_refusal("one frame past four hours", wav, kTooLong);
  const std::size_t data_size_at = 40;  // after "RIFF", "WAVE" and a 16-byte format chunk
  const std::uint32_t exact = static_cast<std::uint32_t>(four_hours);
  // WAV sizes are little-endian, so the lowest byte goes first. The data chunk now ends one byte
  // before the file does, and that spare byte must not count as a frame.
  for (int i = 0; i < 4; ++i) wav[data_size_at + i] = static_cast<std::uint8_t>(exact >> (8 * i));
  expect_summary("exactly four hours", wav, {"audio/wav", 8'000, 1, four_hours, 14'400'000});
}

TEST(AudioCheck, RefusesOutOfRangeLayoutsAndBrokenFiles) {
  File opus = testing::make_ogg_opus();
  const File ogg = testing::make_ogg_vorbis(44'100, 1, 441'000);
  File two_rates = testing::make_ogg_vorbis(44'100, 1, 4'410);
  // Both rates are within the accepted range, so the refusal can only come from the change of rate
  // between the two joined streams.
  const File second = testing::make_ogg_vorbis(48'000, 1, 4'800, 2);
  two_rates.insert(two_rates.end(), second.begin(), second.end());
  File ogg_damaged = ogg;
  // The flipped bytes no longer match the Ogg page checksum. The file declares ten seconds, so the
  // tolerance is 4,410 frames; what is lost exceeds it, and the file is refused as cut short
  // rather than as undecodable.
  for (std::size_t i = ogg.size() / 2; i < ogg.size() / 2 + 64; ++i) ogg_damaged[i] ^= 0xA5;
  File ima_bad_step = testing::make_wav({0x11, 1, 8'000, 4, 1'010});
  // A mono block of 256 bytes holds (256 - 4) × 2 + 1 = 505 frames, so 1,010 frames make two
  // blocks and this changes the second. Byte 2 of a block is its step index; the table has 89
  // steps, numbered 0 to 88, so 89 is the first bad value.
  ima_bad_step[ima_bad_step.size() - 256 + 2] = 89;  // step index past the table
  File unknown_codec = testing::make_wav({1, 1, 8'000, 16, 100});
  // The codec tag follows the 12-byte RIFF header and the 8-byte chunk header, at offset 20.
  unknown_codec[20] = 0x55;  // MPEG audio inside WAV
  // The explicit length is needed because the literal holds NUL bytes, at which a plain conversion
  // would stop.
  File riff_only = testing::text_file(std::string("RIFF\x04\x00\x00\x00WAVX", 12));
  File no_data = testing::make_wav({1, 1, 8'000, 16, 0});
  // With the 8-byte header left in place, the same file has a data chunk without frames and gets a
  // different message, as the "wav with no frames" row shows.
  no_data.resize(no_data.size() - 8);  // drops the data chunk header

  struct Case {
    const char* name;
    File file;
    const char* message;
  };
  const Case cases[] = {
      {"two bytes", testing::text_file("ID"), kSignature},
      {"text", testing::text_file("音声ではありません"), kSignature},
      {"riff without wave", riff_only, kSignature},
      {"id3 tag without a stream", testing::text_file(std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(200, '\0')), kUnreadable},
      {"ogg signature only", testing::text_file("OggS and nothing else"), kUnreadable},
      {"ogg opus", opus, kCodec},
      {"wav of an unknown codec", unknown_codec, kCodec},
      {"wav without a data chunk", no_data, kUnreadable},
      {"wav at 7999 Hz", testing::make_wav({1, 1, 7'999, 16, 100}), kLayout},
      {"wav at 192001 Hz", testing::make_wav({1, 2, 192'001, 16, 100}), kLayout},
      {"wav with 9 channels", testing::make_wav({1, 9, 48'000, 16, 100}), kLayout},
      {"ogg changing its rate", two_rates, kLayout},
      {"ima adpcm with a bad step index", ima_bad_step, kUndecodable},
      {"wav with no frames", testing::make_wav({1, 1, 8'000, 16, 0}), kNothing},
      {"ogg with a damaged page", ogg_damaged, kTruncated},
  };
  for (const auto& c : cases) expect_refusal(c.name, c.file, c.message);
}

TEST(AudioCheck, AtMostTwoMillionPacketsAreDecoded) {
  // IMA ADPCM blocks of 8 bytes hold 9 frames each, and every block is one packet.
  WavSpec spec{0x11, 1, 48'000, 4};
  // An 8-byte mono block has a 4-byte header that carries one sample, and 4 bytes of two samples
  // each: 1 + 8 = 9 frames. The 18,000,000 frames last 375 seconds, far below four hours, so only
  // the packet limit can refuse the longer file.
  spec.adpcm_block_bytes = 8;
  spec.frames = 2'000'000ull * 9;
  expect_summary("two million packets", testing::make_wav(spec), {"audio/wav", 48'000, 1, 18'000'000, 375'000});
  spec.frames += 9;
  expect_refusal("one packet more", testing::make_wav(spec), kBudget);
}

// Moves on by a fixed step every time it is read.
class SteppingClock final : public support::Clock {
 public:
  explicit SteppingClock(std::uint64_t step) : step_(step) {}
  // Steps before returning, so the first reading is 5,000 plus one step and each later one is
  // exactly one step further on. An extra clock read in the decoder would therefore shift the
  // results of the test below.
  std::uint64_t now_unix_millis() const override { return now_ += step_; }

 private:
  std::uint64_t step_;
  // Mutable because the overridden method is const yet has to move the time on.
  mutable std::uint64_t now_ = 5'000;
};

TEST(AudioCheck, DecodingTimeIsBoundedByTheInjectedClock) {
  const File wav = testing::make_wav({1, 1, 8'000, 16, 100});  // one packet
  // The start is noted, then the budget is read before each of two packet reads.
  const SteppingClock within(7'500);
  // The two budget reads see 7,500 and 15,000 ms elapsed, so exactly 15,000 ms is still within the
  // budget.
  EXPECT_TRUE(check_audio(wav, within).has_value());
  const SteppingClock past(15'001);
  // The first budget read already sees 15,001 ms, one past the limit.
  const auto result = check_audio(wav, past);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), new_code_message_error("invalid_request", kBudget));
}

TEST(AudioCheck, SummaryObjectCarriesEveryMember) {
  const support::ManualClock clock;
  const auto summary = validate_audio_asset(testing::make_wav({1, 2, 44'100, 16, 44'100}), clock);
  ASSERT_TRUE(summary.has_value());
  // Besides the five values that expect_summary compares, the JSON form carries "decoded".
  // Comparing whole objects also catches a member that should not be there.
  const Json expected = {{"decoded", true},     {"mime_type", "audio/wav"}, {"sample_rate", 44'100u},
                         {"channels", 2u},      {"frames", 44'100u},        {"duration_ms", 1'000u}};
  EXPECT_TRUE(support::json_equal(*summary, expected)) << summary->dump();
}

}  // namespace
}  // namespace vornakel::asset_validation
