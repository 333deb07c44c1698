// The reader fed in chunks gives what the whole-file load gives, wherever the chunks end,
// and holds each record as soon as its last line is complete.
#include "testcase/RunReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testcase/Fields.h"
#include "tests/testcase/SameLoad.h"

namespace {

using sameload::Bits;
using sameload::ExpectSameLoad;

// The 17 header values stand on two lines, ten and then seven. Layout2 and RequestFor spell out
// the same 17 in the same order, so a change here belongs in all three.
const std::string kHeader1 = "0.1 60 150 150 200 1 1 3 300 500\n0.02 0.5 0.005 0.02 0.002 0.1 0.1\n";
// Twenty numbers on five lines of 5, 4, 4, 3 and 4. RecordsComeWithTheirLastLine counts on exactly
// five line breaks per record.
const std::string kRecord1 = "0 1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15\n16 17 18 19\n";
// The same shape as kRecord1 with a later time, 0.2 after 0, so the pair has increasing times. One
// number on four of the five lines has a fraction, so a value taken from the wrong record shows
// up.
const std::string kRecord1b = "0.2 1.5 2 3 4\n5 6.5 7 8\n9 10 11.5 12\n13 14 15\n16 17 18 19.5\n";

// One number per line: 17 header lines, then 20 per record. With zero records only the header is
// left, which the cases cut short to end a file inside it.
std::string Layout2(int records) {
    std::string s;
    for (const char* v : {"0.1", "60", "150", "150", "200", "1", "1", "3", "300", "500", "0.02", "0.5", "0.005",
                          "0.02", "0.002", "0.1", "0.1"})
        s += std::string(v) + "\n";
    // Value f of record k is k * 0.25 + f, so record 1 starts at 0.25 and ends at 19.25. Quarters
    // survive the six decimals of std::to_string exactly.
    for (int k = 0; k < records; ++k)
        for (int f = 0; f < 20; ++f) s += std::to_string(k * 0.25 + f) + "\n";
    return s;
}

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// The text is owned here, because the tests feed views into it, and its length is kept apart from
// its content, so a case may hold NUL bytes.
struct FileCase {
    const char* name;
    InputFormat format;
    std::string text;
};

// Eighteen column names, matched by the 18 cells of each full row below. A case that appends
// ",extra" must append a nineteenth cell to its rows too, unless a short row is what it tests.
const char* const kCsvHeader = "t,u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddy,ddtheta,fr,fs,a_true,psi_true";

// The long-line cases sit on either side of 255 characters: 253 blanks and a digit make 254, 254
// blanks and a digit make 255, and 5 + 248 + 1 make 254 before a CR LF. The header cut to 20
// characters stops right after its sixth value, with no line break. The half mark is two adjacent
// literals because a digit straight after \xBB would be read as part of the escape, and the NUL
// case passes its length, 5, because a plain literal would end at the NUL.
std::vector<FileCase> Files() {
    const std::string row1 = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17";
    const std::string row2 = "0.5,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17.5";
    return {
        {"layout 1", InputFormat::Layout1, kHeader1 + kRecord1 + kRecord1b},
        {"layout 1, detected", InputFormat::Detect, kHeader1 + kRecord1 + kRecord1b},
        {"layout 2", InputFormat::Layout2, Layout2(3)},
        {"layout 2, detected", InputFormat::Detect, Layout2(2)},
        {"comments", InputFormat::Layout1,
         "% a run\n %also\n" + kHeader1 + "%c\n" + kRecord1 + "5% not a comment\n" + kRecord1b},
        {"long lines", InputFormat::Layout1,
         kHeader1 + "0 1 2" + Spaces(260) + "3 4\n5 6 7 8" + Spaces(250) + "%cut\n" + kRecord1 + kRecord1b},
        {"line of 254 and of 255", InputFormat::Layout2,
         Layout2(1) + std::string(253, ' ') + "1\n" + std::string(254, ' ') + "2\n" + Layout2(0).substr(0, 0)},
        {"line of 254 and CR LF", InputFormat::Layout1, kHeader1 + "0 1 2" + Spaces(248) + "3\r\n" + kRecord1},
        {"byte-order mark", InputFormat::Layout1, "\xEF\xBB\xBF" + kHeader1 + kRecord1},
        {"byte-order mark, detected", InputFormat::Detect, "\xEF\xBB\xBF" + kHeader1 + kRecord1},
        {"mark alone", InputFormat::Layout1, "\xEF\xBB\xBF"},
        {"half a mark", InputFormat::Layout1, "\xEF\xBB" "1 2\n"},
        {"CR LF", InputFormat::Layout1, "0.1 60 150 150 200 1 1 3 300 500\r\n0.02 0.5 0.005 0.02 0.002 0.1 0.1\r\n"
                                        "0 1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n13 14 15\r\n16 17 18 19\r\n"},
        {"lone CR", InputFormat::Layout1, kHeader1 + "0 1 2\r3 4\n5 6 7 8\r \r\n9 10\r \t\r11 12\n13 14 15\n16 17 18 19\r"},
        {"partial last record", InputFormat::Layout1, kHeader1 + kRecord1 + "1 2 3 4 5\n5 6 7 8\n"},
        {"partial record of blanks", InputFormat::Layout1, kHeader1 + kRecord1 + "\n\n  \n"},
        {"blank lines inside a record", InputFormat::Layout1, kHeader1 + "0 1 2 3 4\n\n9 10 11 12\n\n16 17 18 19\n" + kRecord1b},
        {"records of blanks, then content", InputFormat::Layout1, kHeader1 + kRecord1 + "\n\n\n\n\n\n\n\n\n\n" + kRecord1b},
        {"trailing blank and long lines", InputFormat::Layout1,
         kHeader1 + kRecord1 + "\n\n\n\n\n" + Spaces(300) + "\n\n" + Spaces(600) + "\n"},
        {"no records", InputFormat::Layout1, kHeader1},
        {"ends inside the header", InputFormat::Layout2, Layout2(0).substr(0, 20)},
        {"only comments", InputFormat::Detect, "% nothing\n%\n"},
        {"empty", InputFormat::Layout1, ""},
        {"undecided", InputFormat::Detect, "1 2 3\n"},
        {"one number then text", InputFormat::Detect, "1;2;3\n"},
        {"times that do not increase", InputFormat::Layout1, kHeader1 + kRecord1 + kRecord1 + kRecord1},
        {"text where numbers are", InputFormat::Layout1, kHeader1 + "0 1, 2 3 4\n5 x 7 8\n9 # 11 12\n13 14 15\n16 17 18 19\n"},
        {"no final line break", InputFormat::Layout1, kHeader1 + kRecord1.substr(0, kRecord1.size() - 1)},
        {"NUL bytes", InputFormat::Layout2, Layout2(1) + std::string("1\0 2\n", 5)},
        {"csv", InputFormat::Csv, std::string(kCsvHeader) + "\n" + row1 + "\n" + row2 + "\n"},
        {"csv, CR LF, mark and comments", InputFormat::Csv,
         "\xEF\xBB\xBF# log\r\n" + std::string(kCsvHeader) + ",extra\r\n\r\n" + row1 + ",x\r\n  # c\r\n" + row2 + ",y"},
        {"csv, CR ends lines", InputFormat::Csv, std::string(kCsvHeader) + "\r" + row1 + "\r" + row2 + "\r"},
        {"csv, quoted cells", InputFormat::Csv,
         std::string(kCsvHeader) + "\n\"0\",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,\" 16 \",17\n"},
        {"csv, bad row", InputFormat::Csv, std::string(kCsvHeader) + ",extra\n" + row1 + ",1\n1,2\n" + row2 + ",2\n"},
        {"csv, no header row", InputFormat::Csv, "# only\n\n"},
        {"csv, quote runs past the line", InputFormat::Csv, std::string(kCsvHeader) + "\n\"0,1\n"},
    };
}

// The CSV texts hold only columns and rows, so the 17 header values come with the request. The
// other layouts carry them in the text and leave `given` as it was.
ReadRequest RequestFor(InputFormat format) {
    ReadRequest request;
    request.format = format;
    if (format == InputFormat::Csv) {
        const double v[17] = {0.1, 60, 150, 150, 200, 1, 1, 3, 300, 500, 0.02, 0.5, 0.005, 0.02, 0.002, 0.1, 0.1};
        for (int i = 0; i < 17; ++i) request.given.values[i] = v[i];
    }
    return request;
}

// Fed in chunks of every size from 1 byte up, and whole: the same load each time.
TEST(RunReader, AnyChunksGiveTheWholeFileLoad) {
    for (const FileCase& c : Files()) {
        SCOPED_TRACE(c.name);
        const ReadRequest request = RequestFor(c.format);
        const RunLoad whole = LoadRun(c.text, "run", request);
        // Seven sizes move the chunk ends across every short sequence in the texts, such as the
        // three-byte mark, a CR LF pair or a number. Each size needs a new reader, since Finish
        // ends the load.
        for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            RunReader reader("run", request);
            std::int32_t records = 0;
            // The last chunk may be shorter, as substr stops at the end of the text. The empty
            // case never enters this loop and tests Finish without any Feed.
            for (std::size_t i = 0; i < c.text.size(); i += chunk) {
                reader.Feed(std::string_view(c.text).substr(i, chunk));
                // Records only come, and come with the values of the whole load.
                ASSERT_GE(reader.Records(), records);
                records = reader.Records();
                // The count must still never fall in a load that fails. Its outcome is compared
                // after Finish.
                if (!whole.ok) continue;  // the records before an error are the reader's alone
                ASSERT_LE(records, whole.testcase.kmax);
                if (records > 0) {
                    // Only the newest record is looked at, by its first and last checked fields,
                    // to catch one that is counted before it is filled. Comparing plain doubles
                    // would take -0 for 0 and fail on equal NaNs.
                    const std::size_t k = static_cast<std::size_t>(records - 1);
                    EXPECT_EQ(Bits(reader.Run().t[k]), Bits(whole.testcase.t[k]));
                    EXPECT_EQ(Bits(reader.Run().Ddtheta[k].sup), Bits(whole.testcase.Ddtheta[k].sup));
                }
            }
            ExpectSameLoad(reader.Finish(), whole);
        }
    }
}

// A record is there as soon as the line break that ends its last line has arrived.
TEST(RunReader, RecordsComeWithTheirLastLine) {
    // None of these texts has comments, blank lines or a lone CR, so line breaks alone tell how
    // many records are due. The third record of layout 1 goes back to time 0 and still counts.
    for (const FileCase& c : {FileCase{"layout 1", InputFormat::Layout1, kHeader1 + kRecord1 + kRecord1b + kRecord1},
                              FileCase{"layout 2", InputFormat::Layout2, Layout2(3)},
                              FileCase{"csv", InputFormat::Csv,
                                       std::string(kCsvHeader) + "\n0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n"
                                       "1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n"
                                       "2,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n"}}) {
        SCOPED_TRACE(c.name);
        const int headerLines = c.format == InputFormat::Layout1 ? 2 : c.format == InputFormat::Layout2 ? 17 : 1;
        const int recordLines = c.format == InputFormat::Layout1 ? 5 : c.format == InputFormat::Layout2 ? 20 : 1;
        RunReader reader("run", RequestFor(c.format));
        int lines = 0;
        for (const char ch : c.text) {
            // The view covers a loop variable that is gone by the next turn, so the reader cannot
            // rely on those bytes after Feed returns.
            reader.Feed(std::string_view(&ch, 1));
            if (ch == '\n') ++lines;
            // In layout 1, six lines give (6 - 2) / 5 = 0 and seven give 1. Checking after every
            // character catches a record that comes early as well as late. The max matters for
            // CSV, where no lines yet give -1.
            EXPECT_EQ(reader.Records(), std::max(0, (lines - headerLines) / recordLines)) << "after line " << lines;
        }
        EXPECT_EQ(reader.Finish().testcase.kmax, 3);
    }
}

// The incremental form and LoadRun apply one rule for the truth: --no-truth zeroes it.
TEST(RunReader, NoTruthZeroesTheTruth) {
    ReadRequest request = RequestFor(InputFormat::Layout1);
    request.no_truth = true;
    const RunLoad r = LoadRun(kHeader1 + kRecord1, "run", request);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.testcase.truth_known);
    // Comparing whole vectors also checks the length: one record leaves one zero, not an empty
    // list.
    EXPECT_EQ(r.testcase.a_true, std::vector<double>{0.0});
    EXPECT_EQ(r.testcase.psi_true, std::vector<double>{0.0});
}

}  // namespace
