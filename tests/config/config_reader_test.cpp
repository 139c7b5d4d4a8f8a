/*
 * Drives ReadConfig over in-memory texts and ReadConfigFile over real paths, checking which lines
 * set the five angle fields, the port name and the tool settings. Preset puts kOld into every
 * angle and "OLD" into the port, and Read parses a text over that preset in a binary
 * istringstream, so any field a text leaves alone still shows its marker. Table tests run each
 * case under SCOPED_TRACE and compare floats bit for bit through SameFloat. Hand-written stream
 * buffers model an endless source and a throwing one, and Guarded surrounds the record with fill
 * bytes to catch writes past ComPort.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

constexpr float kOld = 99.0f;  // marks a field the file did not set

// The markers kOld and "OLD" show which fields a read left untouched; "OLD" with its NUL takes
// four bytes of ComPort.
TOperatingParameters Preset() {
  TOperatingParameters p;
  p.Azimuth = p.Elevation = p.EleReference = p.AziReference = p.MaxRange = kOld;
  std::strcpy(p.ComPort, "OLD");
  return p;
}

// Reads `text` over the preset parameters, and the tool's settings into
// `settings` when given.
TOperatingParameters Read(const std::string& text, TToolSettings* settings = nullptr) {
  // The preset comes first, so a field the text does not name keeps its marker.
  TOperatingParameters params = Preset();
  // The CR, NUL and Ctrl-Z bytes of the cases reach ReadConfig exactly as written.
  std::istringstream in(text, std::ios::in | std::ios::binary);
  ReadConfig(in, params, settings);
  return params;
}

// Compares bit patterns instead of using ==, so -0 and +0 count as different; the negative zero
// and underflow cases rely on this.
bool SameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Expected angles, each field defaulting to kOld, so a case names only what its text sets and {}
// means nothing was set.
struct Angles {
  float azimuth = kOld;
  float elevation = kOld;
  float eleReference = kOld;
  float aziReference = kOld;
  float maxRange = kOld;
};

struct ReadCase {
  std::string name;
  std::string file;
  Angles expected;
};

// Az(10) expects Azimuth 10 and the other four fields still at kOld.
Angles Az(float v) {
  return Angles{.azimuth = v};
}

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// All five fields are checked, not just those a case names, so a key that writes the wrong field
// also fails; each message prints both values.
void ExpectAngles(const TOperatingParameters& p, const Angles& e) {
  EXPECT_TRUE(SameFloat(p.Azimuth, e.azimuth))
      << "Azimuth " << p.Azimuth << " expected " << e.azimuth;
  EXPECT_TRUE(SameFloat(p.Elevation, e.elevation))
      << "Elevation " << p.Elevation << " expected " << e.elevation;
  EXPECT_TRUE(SameFloat(p.EleReference, e.eleReference))
      << "EleReference " << p.EleReference << " expected " << e.eleReference;
  EXPECT_TRUE(SameFloat(p.AziReference, e.aziReference))
      << "AziReference " << p.AziReference << " expected " << e.aziReference;
  EXPECT_TRUE(SameFloat(p.MaxRange, e.maxRange))
      << "MaxRange " << p.MaxRange << " expected " << e.maxRange;
}

TEST(ReadConfig, AngleKeys) {
  // A key of 10 characters and 109 digits fill a 119-character line exactly;
  // only a whole read sees the final 7.
  const std::string line119 = "[azimuth]=" + Repeat('0', 108) + "7";
  // One more zero makes 120 characters. The reader then takes only the first 119, all zeros, so
  // azimuth becomes 0, and stops there: the eleref line before it stays 3, and the elevation line
  // after it is never read.
  const std::string line120 = "[azimuth]=" + Repeat('0', 109) + "7";
  // 10 + 108 + 1 = 119; the length cases below depend on this.
  ASSERT_EQ(line119.size(), 119u);
  // A value is a number after leading white space, taken as far as it scans: "12,5" gives 12 and
  // "10 deg" gives 10. A value beyond single range or an infinity sets nothing, while -1e-50
  // becomes -0. A CR alone is no line end, so "[azimuth]=1\r[elevation]=2\r" is one line that sets
  // only the azimuth, and a Ctrl-Z ends the whole text even inside a line.
  const std::vector<ReadCase> cases = {
      {"each key",
       "[aziref]=1\n[azimuth]=2\n[elevation]=3\n[eleref]=4\n[maxrange]=5\n",
       {.azimuth = 2, .elevation = 3, .eleReference = 4, .aziReference = 1, .maxRange = 5}},
      {"empty file", "", {}},
      // Only the key in lower case in the first column counts.
      {"Azimuth capitalised", "[Azimuth]=10\n", {}},
      {"AZIMUTH", "[AZIMUTH]=10\n", {}},
      {"leading blank", " [azimuth]=10\n", {}},
      {"comment mark", "#[azimuth]=10\n", {}},
      {"blank before =", "[azimuth] =10\n", {}},
      {"key later in the line", "x=1 [azimuth]=10\n", {}},
      // The value.
      {"plain", "[azimuth]=10\n", Az(10)},
      {"blank before value", "[azimuth]= 10\n", Az(10)},
      {"white space before value", "[azimuth]=\t\v\f\r10\n", Az(10)},
      {"unit after value", "[azimuth]=10 deg\n", Az(10)},
      {"comma ends number", "[azimuth]=12,5\n", Az(12)},
      {"negative", "[azimuth]=-7.25\n", Az(-7.25f)},
      {"exponent", "[azimuth]=1.5e1\n", Az(15)},
      {"12.3 in single precision", "[azimuth]=12.3\n", Az(12.3f)},
      {"negative zero", "[azimuth]=-0\n", Az(-0.0f)},
      {"nothing after key", "[azimuth]=\n", {}},
      {"letters", "[azimuth]=abc\n", {}},
      {"no infinity", "[azimuth]=+INF\n", {}},
      {"beyond single range", "[azimuth]=1e39\n", {}},
      {"largest single", "[azimuth]=3.4028235e38\n", Az(FLT_MAX)},
      {"underflow", "[azimuth]=-1e-50\n", Az(-0.0f)},
      {"NUL ends the line",
       std::string("[azimuth]=\0"
                   "5\n",
                   14),
       {}},
      {"NUL inside the key", std::string("[azi\0muth]=5\n", 13), {}},
      // Several lines.
      {"last valid wins", "[elevation]=5\n[elevation]=6\n", {.elevation = 6}},
      {"invalid does not undo", "[elevation]=5\n[elevation]=abc\n", {.elevation = 5}},
      {"last line without line end", "[azimuth]=1\n[elevation]=2", {.azimuth = 1, .elevation = 2}},
      {"blank lines and comments", "\n\n# comment\n[eleref]=3\n\n", {.eleReference = 3}},
      // Line ends and the end of the text.
      {"CR LF", "[azimuth]=1\r\n[elevation]=2\r\n", {.azimuth = 1, .elevation = 2}},
      {"CR only is one line", "[azimuth]=1\r[elevation]=2\r", Az(1)},
      {"CR only, key not first", "x\r[azimuth]=1\r", {}},
      {"CR CR LF", "[azimuth]=1\r\r\n[elevation]=2\n", {.azimuth = 1, .elevation = 2}},
      {"Ctrl-Z ends the text", "[azimuth]=1\n\x1A[elevation]=2\n", Az(1)},
      {"Ctrl-Z inside a line",
       "[azimuth]=1\x1A"
       "5\n[elevation]=2\n",
       Az(1)},
      {"CR before Ctrl-Z", "[azimuth]=1\r\x1A", Az(1)},
      // Line length.
      {"119 characters read whole", line119 + "\n[elevation]=2\n", {.azimuth = 7, .elevation = 2}},
      {"119 characters with CR LF",
       line119 + "\r\n[elevation]=2\r\n",
       {.azimuth = 7, .elevation = 2}},
      {"119 characters at the end", line119, Az(7)},
      {"120 characters end the reading",
       "[eleref]=3\n" + line120 + "\n[elevation]=2\n",
       {.azimuth = 0, .eleReference = 3}},
      {"119 characters and a lone CR", line119 + "\rx\n[elevation]=2\n", Az(7)},
  };
  for (const ReadCase& c : cases) {
    // Names the failing case, since every case shares this one loop.
    SCOPED_TRACE(c.name);
    ExpectAngles(Read(c.file), c.expected);
  }
}

struct PortCase {
  std::string name;
  std::string file;
  std::string expected;
};

TEST(ReadConfig, ComPort) {
  // 45 characters: the first 39 must be kept whole, and the full name must be cut to those same
  // 39.
  const std::string name45 = "COM" + Repeat('x', 42);
  // The port is the first word of the value after white space, with letter case kept; it ends at a
  // blank or a tab. A 0xA0 byte is not white space, so it stays in the name, and an empty or blank
  // value keeps "OLD".
  const std::vector<PortCase> cases = {
      {"case kept", "[comport]=com3\n", "com3"},
      {"first word", "[comport]=  COM3 extra\n", "COM3"},
      {"CR LF", "[comport]=COM4\r\n", "COM4"},
      {"tab ends the name", "[comport]=COM5\tx\n", "COM5"},
      {"no line end", "[comport]=COM6", "COM6"},
      {"nothing after key", "[comport]=\n", "OLD"},
      {"blanks only", "[comport]=   \n", "OLD"},
      {"capital key", "[COMPORT]=COM3\n", "OLD"},
      {"non-ASCII is not white space",
       "[comport]=\xA0"
       "COM3\n",
       "\xA0"
       "COM3"},
      {"last wins", "[comport]=LONGERNAME\n[comport]=C1\n", "C1"},
      {"39 characters", "[comport]=" + name45.substr(0, 39) + "\n", name45.substr(0, 39)},
      {"cut to 39 characters", "[comport]=" + name45 + "\n", name45.substr(0, 39)},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TOperatingParameters p = Read(c.file);
    // Whatever the case, the last byte of ComPort must stay NUL, so the name always ends inside
    // the array.
    EXPECT_EQ(p.ComPort[TOperatingParameters::ComPortSize - 1], '\0');
    EXPECT_EQ(std::string(p.ComPort), c.expected);
    // A port line must leave every angle at its marker.
    ExpectAngles(p, {});
  }
}

TEST(ReadConfig, RotctldSetting) {
  struct Case {
    std::string name;
    std::string file;
    std::string expected;
  };
  // The value is stored as text, only its first word and with no check of its form; an empty value
  // keeps the earlier one.
  const std::vector<Case> cases = {
      {"port", "[rotctld]=4533\n", "4533"},
      {"address and port, CR LF", "[rotctld]=0.0.0.0:4533\r\n", "0.0.0.0:4533"},
      {"first word", "[rotctld]= 4533 # loopback\n", "4533"},
      {"empty value keeps the old", "[rotctld]=\n", "OLD"},
      {"capital key", "[ROTCTLD]=4533\n", "OLD"},
      {"after a comment mark", "#[rotctld]=4533\n", "OLD"},
      {"last wins", "[rotctld]=4533\n[rotctld]=4534\n", "4534"},
      {"beside the other keys", "[comport]=COM3\n[rotctld]=4533\n[azimuth]=10\n", "4533"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TToolSettings settings;
    // A marker of its own, so a case that sets nothing shows "OLD" rather than an empty default.
    settings.Rotctld = "OLD";
    Read(c.file, &settings);
    EXPECT_EQ(settings.Rotctld, c.expected);
  }
  // The key sets nothing of the operating parameters, with or without a
  // place for it.
  ExpectAngles(Read("[rotctld]=4533\n"), {});
  EXPECT_STREQ(Read("[rotctld]=4533\n").ComPort, "OLD");
}

// The receiver's keys, each the raw first word of its last line.
TEST(ReadConfig, ReceiverSettings) {
  struct Case {
    std::string name;
    std::string file;
    std::string receiver;
    std::string beam;
    std::string dwell;
  };
  // Each value is kept as written, so "abc" and "-99" pass through unparsed, and text after the
  // first word, such as a '#' remark, is dropped. An empty or blank value keeps the earlier one.
  const std::vector<Case> cases = {
      {"none", "[rotctld]=4533\n", "", "", ""},
      {"all three, CR LF", "[receiver]=192.168.1.30:4532\r\n[beam]=2.5\r\n[dwell]=1.5\r\n",
       "192.168.1.30:4532", "2.5", "1.5"},
      {"a port alone", "[receiver]=4532\n", "4532", "", ""},
      {"IPv6 in brackets", "[receiver]=[::1]:4532\n", "[::1]:4532", "", ""},
      {"first word", "[receiver]=  sdr.local:4532 # the SDR\n[beam]=\t3 deg\n", "sdr.local:4532",
       "3", ""},
      {"last wins", "[dwell]=1\n[dwell]=4\n[beam]=2\n[beam]=7\n", "", "7", "4"},
      {"an empty value keeps the earlier", "[dwell]=3\n[dwell]=\n[dwell]= \n", "", "", "3"},
      {"a value kept as written, garbage included", "[beam]=abc\n[dwell]=-99\n", "", "abc", "-99"},
      {"capital keys, a leading blank or a comment mark set nothing",
       "[RECEIVER]=4532\n [beam]=2\n#[dwell]=3\n[Dwell]=3\n", "", "", ""},
      {"a CR-only line end is white space", "[beam]=4\r", "", "4", ""},
      {"beside the other keys",
       "[comport]=COM3\n[beam]=5\n[rotctld]=4533\n[receiver]=4532\n[azimuth]=10\n", "4532", "5",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh default settings for each case, so an expected empty string means the key was never
    // set.
    TToolSettings settings;
    Read(c.file, &settings);
    EXPECT_EQ(settings.Receiver, c.receiver);
    EXPECT_EQ(settings.Beam, c.beam);
    EXPECT_EQ(settings.Dwell, c.dwell);
  }
  // They set nothing of the operating parameters nor of each other's keys.
  TToolSettings settings;
  const TOperatingParameters params = Read("[receiver]=4532\n[beam]=2\n[dwell]=3\n", &settings);
  ExpectAngles(params, {});
  EXPECT_STREQ(params.ComPort, "OLD");
  // Rotctld stays empty and Sky equals a default TSkySettings, so the three receiver keys write
  // only their own fields.
  EXPECT_EQ(settings.Rotctld, "");
  EXPECT_EQ(settings.Sky, TSkySettings{});
}

// The sky's settings in one line, for tables.
std::string Describe(const TSkySettings& sky) {
  std::string text = "lat=" + sky.Latitude + " lon=" + sky.Longitude + " h=" + sky.Height +
                     " loc=" + sky.Locator + " park=" + sky.Park + " geo=";
  // Each geo entry goes in brackets, so an empty list shows nothing after geo= and entries with
  // inner blanks stay apart.
  for (const std::string& geo : sky.Geo) text += "[" + geo + "]";
  return text;
}

TEST(ReadConfig, SkySettings) {
  struct Case {
    std::string name;
    std::string file;
    std::string expected;
  };
  // Unlike the other tool keys, sky values keep the whole rest of the line, inner blanks included
  // ("180 45", "19.2  Astra 1"), with white space trimmed at both ends, so " 13.405 \r" gives
  // "13.405". Each [geo]= line appends in file order while the other keys overwrite, and an empty
  // value sets nothing for either.
  const std::vector<Case> cases = {
      {"station by latitude and longitude, CR LF",
       "[latitude]=52.52\r\n[longitude]= 13.405 \r\n[height]=34\r\n",
       "lat=52.52 lon=13.405 h=34 loc= park= geo="},
      {"locator and park", "[locator]=JO62qm\n[park]=180 45\n",
       "lat= lon= h= loc=JO62qm park=180 45 geo="},
      {"geo lines in file order, names with blanks",
       "[geo]=25.9 QO-100\n[geo]=19.2  Astra 1\n[geo]=-30\n",
       "lat= lon= h= loc= park= geo=[25.9 QO-100][19.2  Astra 1][-30]"},
      {"last wins, an empty value sets nothing",
       "[latitude]=10\n[latitude]=20\n[latitude]=\n[geo]=\n", "lat=20 lon= h= loc= park= geo="},
      {"other letter case, leading blank or a comment set nothing",
       "[Latitude]=1\n [longitude]=2\n#[geo]=3 X\n[LOCATOR]=JO62\n",
       "lat= lon= h= loc= park= geo="},
      {"a value kept as written, garbage included", "[height]=12 m\n[park]=abc\n",
       "lat= lon= h=12 m loc= park=abc geo="},
      {"a CR-only line end is white space", "[locator]=JO62\r", "lat= lon= h= loc=JO62 park= geo="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TToolSettings settings;
    const TOperatingParameters params = Read(c.file, &settings);
    EXPECT_EQ(Describe(settings.Sky), c.expected);
    ExpectAngles(params, {});
  }
  // Forty [geo]= lines are forty targets.
  std::string many;
  // Line i reads "[geo]=i Si", so the last entry must be "39 S39".
  for (int i = 0; i < 40; ++i)
    many += "[geo]=" + std::to_string(i) + " S" + std::to_string(i) + "\n";
  TToolSettings settings;
  Read(many, &settings);
  // ASSERT comes first, so back() is never taken on a shorter list.
  ASSERT_EQ(settings.Sky.Geo.size(), 40u);
  EXPECT_EQ(settings.Sky.Geo.back(), "39 S39");
}

TEST(ReadConfig, SameResultForLfAndCrLf) {
  const std::string lf =
      "# params\n[comport]=COM7\n[aziref]=180\n[azimuth]=12.3\n[elevation]=30.1\n[eleref]=-2.5\n"
      "[maxrange]=360\n";
  std::string crlf;
  // Every LF becomes CR LF; all other bytes are copied as they are.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const TOperatingParameters a = Read(lf);
  const TOperatingParameters b = Read(crlf);
  // Compares both records byte for byte, so a CR left in the port name, or any other difference,
  // fails.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_STREQ(a.ComPort, "COM7");
  ExpectAngles(a, {.azimuth = 12.3f,
                   .elevation = 30.1f,
                   .eleReference = -2.5f,
                   .aziReference = 180,
                   .maxRange = 360});
}

TEST(ReadConfig, FailedStreamReadsNothing) {
  std::istringstream in("[azimuth]=1\n", std::ios::in | std::ios::binary);
  // A stream already in a failed state must leave the preset untouched, even though its text holds
  // a valid line.
  in.setstate(std::ios::failbit);
  TOperatingParameters p = Preset();
  ReadConfig(in, p);
  ExpectAngles(p, {});
}

// Endless source of one byte; counts what was taken from it.
class EndlessBuf : public std::streambuf {
 public:
  explicit EndlessBuf(char fill) { buffer_.fill(fill); }
  std::size_t Taken() const { return taken_; }

 protected:
  // Each refill offers the whole buffer again and adds its 256 bytes to taken_, so Taken() counts
  // bytes offered; the source never reaches end of file.
  int_type underflow() override {
    taken_ += buffer_.size();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::array<char, 256> buffer_{};
  std::size_t taken_ = 0;
};

TEST(ReadConfig, EndlessLineStopsAfterOneBufferFull) {
  EndlessBuf source('7');
  std::istream in(&source);
  TOperatingParameters p = Preset();
  ReadConfig(in, p);
  ExpectAngles(p, {});
  // A line of sevens never ends and holds no key. The reader must give it up as over-long rather
  // than read on, and 1024 allows four refills.
  EXPECT_LE(source.Taken(), 1024u);
}

class ThrowingBuf : public std::streambuf {
 protected:
  // std::istream catches an exception thrown by its buffer and sets badbit. It rethrows only if
  // exceptions() includes badbit, which this stream's does not.
  int_type underflow() override { throw std::runtime_error("device gone"); }
};

TEST(ReadConfig, ReadErrorActsLikeEndOfFile) {
  ThrowingBuf source;
  std::istream in(&source);
  TOperatingParameters p = Preset();
  // The read must end as at end of file, with nothing set and no exception escaping.
  EXPECT_NO_THROW(ReadConfig(in, p));
  ExpectAngles(p, {});
}

// The parameters between guard bytes, to see a write beyond ComPort.
struct Guarded {
  std::array<unsigned char, 64> before;
  TOperatingParameters params;
  std::array<unsigned char, 64> after;
};

TEST(ReadConfig, BinaryGarbageStaysInsideTheRecord) {
  // A fixed seed gives each round the same text on every run, so a reported round number can be
  // reproduced.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  // Lengths up to 600 often exceed the 119-character line limit.
  std::uniform_int_distribution<int> length(0, 600);
  const std::vector<std::string> seeds = {
      "[comport]=", "[azimuth]=", "[maxrange]=", "\r\n", "\n", " "};
  for (int round = 0; round < 2000; ++round) {
    std::string file;
    const int n = length(rng);
    while (static_cast<int>(file.size()) < n) {
      // About 40 picks in 256 insert a key or a line end, so keys meet random values and lines of
      // random length.
      if (byte(rng) < 40) {
        file += seeds[static_cast<std::size_t>(byte(rng)) % seeds.size()];
      } else {
        file += static_cast<char>(byte(rng));
      }
    }
    Guarded g;
    g.before.fill(0xA5);
    g.after.fill(0x5A);
    g.params = Preset();
    std::istringstream in(file, std::ios::in | std::ios::binary);
    ReadConfig(in, g.params);
    // ComPort must still hold a NUL within its size, whatever was read into it.
    ASSERT_NE(std::memchr(g.params.ComPort, 0, TOperatingParameters::ComPortSize), nullptr)
        << "round " << round;
    // A changed fill byte on either side means a write outside the record.
    for (unsigned char b : g.before) ASSERT_EQ(b, 0xA5) << "round " << round;
    for (unsigned char b : g.after) ASSERT_EQ(b, 0x5A) << "round " << round;
  }
}

TEST(ReadConfigFile, MissingFileIsSilent) {
  TOperatingParameters p = Preset();
  // A path whose folder does not exist gives false and changes nothing.
  EXPECT_FALSE(ReadConfigFile("/nonexistent-dir/params.cfg", p));
  ExpectAngles(p, {});
  EXPECT_STREQ(p.ComPort, "OLD");
}

// Whatever params.cfg is, when it is not a regular file it is passed over at
// once: a FIFO would otherwise block start-up until something writes to it.
TEST(ReadConfigFile, NotARegularFileIsPassedOver) {
  // A directory can be tried on any platform; a FIFO and /dev/zero are added only where POSIX
  // calls exist.
  std::vector<std::string> paths = {std::filesystem::temp_directory_path().string()};
#ifndef _WIN32
  const std::filesystem::path fifo = ::testing::TempDir() + "ct_config_reader_test.fifo";
  // Clears a leftover from an earlier run, since mkfifo fails on a path that already exists.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo.string());
  // /dev/zero never reaches end of file, so it must be refused rather than read.
  paths.push_back("/dev/zero");
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    TOperatingParameters p = Preset();
    EXPECT_FALSE(ReadConfigFile(path, p));
    ExpectAngles(p, {});
    EXPECT_STREQ(p.ComPort, "OLD");
  }
#ifndef _WIN32
  std::filesystem::remove(fifo);
#endif
}

TEST(ReadConfigFile, ReadsAFile) {
  const std::filesystem::path path = ::testing::TempDir() + "ct_config_reader_test.cfg";
  {
    // The ofstream closes at the end of this block, so its bytes are written before the file is
    // read.
    std::ofstream out(path, std::ios::binary);
    // CR LF lines and a last line without a line end, both of which the reader must take.
    out << "[comport]=COM3\r\n[azimuth]=30\r\n[maxrange]=90";
  }
  TOperatingParameters p = Preset();
  EXPECT_TRUE(ReadConfigFile(path.string(), p));
  // Removed right after the read, before the checks.
  std::filesystem::remove(path);
  EXPECT_STREQ(p.ComPort, "COM3");
  ExpectAngles(p, {.azimuth = 30, .maxRange = 90});
}

TEST(MaxRangeLogLine, Formats) {
  const std::string prefix = "Current maximum range for both rotors:";
  // The number fills a five-character field with one decimal: 90 gives " 90.0", 0 gives "  0.0",
  // and 360 fills the field.
  EXPECT_EQ(MaxRangeLogLine(90), prefix + " 90.0\xB0\r");
  EXPECT_EQ(MaxRangeLogLine(0), prefix + "  0.0\xB0\r");
  EXPECT_EQ(MaxRangeLogLine(360), prefix + "360.0\xB0\r");
  // -0.04 rounds to zero but keeps its minus sign.
  EXPECT_EQ(MaxRangeLogLine(-0.04f), prefix + " -0.0\xB0\r");
  EXPECT_EQ(MaxRangeLogLine(12.25f), prefix + " 12.2\xB0\r");  // exact tie, to even
}

}  // namespace
