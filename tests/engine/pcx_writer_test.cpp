/*
 * Drives the PCX writer through whole files and checks the bytes on disk, the progress display and
 * the error results. A file is made by WritePcxHeader, one WritePcxRow for each row placed in
 * OutputLine with CurrentRow set, and WritePcxTrailer, which adds the palette and closes the file.
 * Size and palette come from DepthInfo and PatternPalette, so they must be set before the header
 * is written. The trailer is also called after an abort or an error, since it corrects the height
 * and resets the overwrite confirmation.
 */
#include "engine/pcx_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "pcx_fixture.h"

namespace {

using enginetest::MakeRig;
using enginetest::Rig;
using platform::operator""_cp;
using Bytes = std::vector<std::uint8_t>;

// Values wrap at 256, so entry 200 becomes 200, 400 - 256 = 144 and 600 - 512 = 88.
void SetPalette(engine::Engine& e) {
  for (int k = 0; k < 256; ++k)
    e.PatternPalette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k),
                                                     static_cast<std::uint8_t>(2 * k),
                                                     static_cast<std::uint8_t>(3 * k)};
}

// Writes a whole file of the given rows (each of DepthInfo.Width pixels as read) and
// returns it.
std::string WriteFile(Rig& rig, int width, const std::vector<Bytes>& rows, int height = -1) {
  engine::Engine& e = rig.e;
  // Set anew for each file, because writing the header rounds this field down to an even width. A
  // height above the number of rows plays an aborted run.
  e.DepthInfo.Width = static_cast<std::int16_t>(width);
  e.DepthInfo.Height =
      static_cast<std::int16_t>(height < 0 ? static_cast<int>(rows.size()) : height);
  SetPalette(e);
  // The checks in this function are EXPECT and not ASSERT because it returns a value, and ASSERT
  // can only be used in a function returning void.
  EXPECT_EQ(engine::WritePcxHeader(e), 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::copy(rows[r].begin(), rows[r].end(), e.OutputLine.begin());
    e.CurrentRow = static_cast<std::uint16_t>(r);
    EXPECT_EQ(engine::WritePcxRow(e), 0);
  }
  EXPECT_EQ(engine::WritePcxTrailer(e), 0);
  return rig.Read("ORBEL/ORBEL.PCX");
}

// Cuts off the 128-byte header and the 769-byte palette trailer; the file must be at least 897
// bytes long.
Bytes Body(const std::string& file) {
  return {file.begin() + 128, file.end() - 769};
}

TEST(PcxWriterTest, RowEncoding) {
  struct Case {
    const char* name;
    std::vector<Bytes> rows;
    Bytes encoded;
  };
  // 130 pixels split into runs of 63, 63 and 4, with count bytes 255, 255 and 196. A lone 200
  // needs the count byte 193 because it would itself be read as a count, while 191 stands alone.
  // Equal rows are not joined into one run of 8.
  const Case cases[] = {
      {"130 equal pixels", {Bytes(130, 5)}, {255, 5, 255, 5, 196, 5}},
      {"single pixels", {{1, 200, 191, 0, 0, 7}}, {1, 193, 200, 191, 194, 0, 7}},
      {"runs end with the row", {{3, 3, 3, 3}, {3, 3, 3, 3}}, {196, 3, 196, 3}},
      {"high values in runs", {{255, 255, 192, 192}}, {194, 255, 194, 192}},
  };
  for (const Case& c : cases) {
    auto rig = MakeRig();
    const std::string file = WriteFile(*rig, static_cast<int>(c.rows[0].size()), c.rows);
    EXPECT_EQ(Body(file), c.encoded) << c.name;
  }
}

TEST(PcxWriterTest, HeaderBytes) {
  auto rig = MakeRig();
  std::vector<Bytes> rows(3, Bytes(321, 0));
  const std::string file = WriteFile(*rig, 321, rows, 200);
  // The width 321 is cut to 320, so xmax is 319 (0x013F), but bytes 12 and 13 keep the full 321
  // (0x0141).
  Bytes expected = {10, 5, 1, 8, 0, 0, 0, 0, 0x3F, 0x01, 199, 0, 0x41, 0x01, 200, 0};
  for (int k = 0; k < 16; ++k) {
    expected.push_back(static_cast<std::uint8_t>(k));
    expected.push_back(static_cast<std::uint8_t>(2 * k));
    expected.push_back(static_cast<std::uint8_t>(3 * k));
  }
  for (std::uint8_t b : {0, 1, 0x40, 0x01, 1, 0}) expected.push_back(b);
  const std::string text = "ORBEL-3D Version 1.0" + std::string(38, ' ');
  expected.insert(expected.end(), text.begin(), text.end());
  ASSERT_EQ(expected.size(), 128u);
  Bytes header(file.begin(), file.begin() + 128);
  // only 3 of 200 rows were stored: the height fields now say 3
  expected[10] = 2;
  // Byte 10 holds the last row counted from 0, so it is one less than the number of rows here.
  expected[14] = 3;
  EXPECT_EQ(header, expected);
}

TEST(PcxWriterTest, EvenWidth) {
  struct Case {
    int width;
    int xmax, bytesPerLine;
  };
  // An odd width loses its last column. Width 1 shrinks to 0, which gives xmax -1 and a file of
  // header and trailer alone, 897 bytes.
  const Case cases[] = {{321, 319, 320}, {320, 319, 320}, {1, -1, 0}, {2, 1, 2}};
  for (const Case& c : cases) {
    auto rig = MakeRig();
    Bytes row(static_cast<std::size_t>(c.width));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i % 2);
    const std::string file = WriteFile(*rig, c.width, {row, row});
    EXPECT_EQ(rig->e.DepthInfo.Width, c.bytesPerLine) << c.width;
    pcxfixture::Decoded d;
    ASSERT_TRUE(pcxfixture::Decode8(file, d)) << c.width;
    EXPECT_EQ(d.width, c.xmax + 1);
    EXPECT_EQ(d.bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(static_cast<std::uint8_t>(file[12]) | static_cast<std::uint8_t>(file[13]) << 8,
              c.width);
    EXPECT_EQ(d.pixels.size(), static_cast<std::size_t>(2 * c.bytesPerLine));
    EXPECT_EQ(file.size(), 128 + d.imageBytes + 769);
    if (c.width == 1) {
      EXPECT_EQ(d.imageBytes, 0u);
    }
  }
}

TEST(PcxWriterTest, TrailerAndFlags) {
  auto rig = MakeRig();
  // Set beforehand so that the check at the end shows the finished file clearing it.
  rig->settings.OverwriteConfirmed = true;
  const std::string file = WriteFile(*rig, 4, {{1, 2, 3, 4}});
  pcxfixture::Decoded d;
  ASSERT_TRUE(pcxfixture::Decode8(file, d));
  EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(d.palette[200], (pcxfixture::Colour{200, 144, 88}));
  EXPECT_EQ(file.size(), 128u + 4 + 769);
  EXPECT_FALSE(rig->settings.OverwriteConfirmed);
  EXPECT_FALSE(rig->e.PcxOutput.IsOpen());
}

// Reads the four cells of the progress figure and drops the padding, so that the text can be
// compared and turned into a number.
std::string Percent(Rig& rig) {
  std::string s = rig.vm.screen.TextAt(25, 14, 4);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(PcxWriterTest, PercentageSequence) {
  struct Case {
    int height;
    std::vector<std::pair<int, std::string>> shown;  // after row
  };
  // The figure is 100 * row / height with halves rounded to the even number: of 200 rows, row 1 is
  // 0.5 and shows 0, row 3 is 1.5 and shows 2, row 5 is 2.5 and shows 2. The row counts from 0, so
  // 100 rows end at 99.
  const Case cases[] = {
      {200, {{0, "0"}, {1, "0"}, {2, "1"}, {3, "2"}, {5, "2"}, {199, "100"}}},
      {100, {{0, "0"}, {1, "1"}, {50, "50"}, {99, "99"}}},
  };
  for (const Case& c : cases) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    e.DepthInfo.Width = 4;
    e.DepthInfo.Height = static_cast<std::int16_t>(c.height);
    ASSERT_EQ(engine::WritePcxHeader(e), 0);
    std::vector<std::string> seen;
    int last = -1;
    for (int r = 0; r < c.height; ++r) {
      e.CurrentRow = static_cast<std::uint16_t>(r);
      ASSERT_EQ(engine::WritePcxRow(e), 0);
      seen.push_back(Percent(*rig));
      const int value = std::stoi(seen.back());
      EXPECT_GE(value, last) << "row " << r;
      last = value;
      EXPECT_EQ(rig->vm.screen.AttrAt(25, 14), 7);
    }
    for (const auto& [row, text] : c.shown)
      EXPECT_EQ(seen[static_cast<std::size_t>(row)], text) << c.height << " row " << row;
    EXPECT_EQ(engine::WritePcxTrailer(e), 0);
  }
}

TEST(PcxWriterTest, AbortRewritesTheHeight) {
  auto rig = MakeRig();
  std::vector<Bytes> rows = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  // The header first announces 10 rows. Decode8 accepts the file only if the data ends exactly
  // after the rows the header claims, so it would fail if the 10 were left standing.
  const std::string file = WriteFile(*rig, 2, rows, 10);
  pcxfixture::Decoded d;
  ASSERT_TRUE(pcxfixture::Decode8(file, d));  // exactly 4 rows, then the palette
  EXPECT_EQ(d.height, 4);
  EXPECT_EQ(static_cast<std::uint8_t>(file[14]) | static_cast<std::uint8_t>(file[15]) << 8, 4);
  EXPECT_EQ(d.pixels, (Bytes{1, 1, 2, 2, 3, 3, 4, 4}));
}

TEST(PcxWriterTest, CreationFailureIsReported) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  // Without its directory the output file can't be created, and the writer must not create the
  // directory itself.
  std::filesystem::remove(rig->dir.path() / "ORBEL");
  e.DepthInfo.Width = 4;
  e.DepthInfo.Height = 1;
  rig->settings.OverwriteConfirmed = true;
  EXPECT_NE(engine::WritePcxHeader(e), 0);
  for (int r = 0; r < 20; ++r) {  // more than a buffer full
    e.CurrentRow = 0;
    EXPECT_NE(engine::WritePcxRow(e), 0);
  }
  // The error from the header persists through the rows to the trailer, which still has to be
  // called to clear the confirmation.
  EXPECT_NE(engine::WritePcxTrailer(e), 0);
  EXPECT_FALSE(rig->settings.OverwriteConfirmed);
  EXPECT_FALSE(std::filesystem::exists(rig->dir.path() / "ORBEL"));
}

// The disk fills up: a file size limit in a child process makes a write fail.
TEST(PcxWriterTest, WriteFailureIsReportedAndTheFileRemoved) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  // The size limit holds for a whole process, so a child takes it and the other tests keep writing
  // freely.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal would end the child at the limit; when ignored, the write returns an
    // error instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &limit);
    e.DepthInfo.Width = 3000;
    e.DepthInfo.Height = 100;
    int rowError = 0;
    if (engine::WritePcxHeader(e) != 0) _exit(10);
    for (int r = 0; r < 100 && rowError == 0; ++r) {
      // Neighbours differ and stay below 192, so a row takes exactly 3000 bytes. With the header,
      // 16 rows make 48128 bytes and the 17th passes the limit of 50000.
      for (int x = 0; x < 3000; ++x)
        e.OutputLine[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x * 7 + r) % 150);
      e.CurrentRow = static_cast<std::uint16_t>(r);
      rowError = engine::WritePcxRow(e);
    }
    const int trailerError = engine::WritePcxTrailer(e);
    // _exit skips destructors, so the child doesn't clean up the rig that the parent still uses.
    // Status 0 needs an error from both a row and the trailer; 10 would mean that the header
    // already failed.
    _exit(rowError != 0 && trailerError != 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(rig->dir.path() / "ORBEL" / "ORBEL.PCX"));
}

TEST(PcxWriterTest, HeaderIntoAnotherPath) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  e.DepthInfo.Width = 2;
  e.DepthInfo.Height = 1;
  ASSERT_EQ(engine::WritePcxHeaderTo(e, "ORBEL\\TMP.PCX"_cp), 0);
  ASSERT_EQ(engine::WritePcxRow(e), 0);
  ASSERT_EQ(engine::WritePcxTrailer(e), 0);
  // The single row has two equal pixels, which are stored as one run of 2 bytes.
  EXPECT_EQ(rig->Read("ORBEL/TMP.PCX").size(), 128u + 2 + 769);
  EXPECT_EQ(engine::PcxOutputPath(rig->settings), "ORBEL\\ORBEL.PCX"_cp);
}

}  // namespace
