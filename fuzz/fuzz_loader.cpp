// libFuzzer target: any bytes, loaded in both layouts and as a CSV log into the same
// Testcase, must leave a consistent test case (or the previous one, on failure) and never
// crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "testcase/Csv.h"
#include "testcase/Fields.h"
#include "testcase/Load.h"

namespace {

// An abort raises SIGABRT, which libFuzzer reports as a crash along with the input; unlike assert,
// the check also stays in builds with NDEBUG.
void Require(bool ok) {
    if (!ok) std::abort();
}

// Compares bit patterns, so a NaN matches itself and -0 differs from +0, which == would get the
// other way round.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckConsistent(const Testcase& tc) {
    // Tested before the cast, which would turn a negative count into a huge size.
    Require(tc.kmax >= 0);
    const auto n = static_cast<std::size_t>(tc.kmax);
    for (const RecordField& f : RecordFields) Require((tc.*f.series).size() == n);
    for (const MeasuredField& m : MeasuredFields) {
        Require((tc.*m.series).size() == n);
        for (const interval& x : tc.*m.series) Require(!x.empty);
    }
    // Without records tmax must be exactly +0.0, and back() is not evaluated.
    Require(SameBits(tc.tmax, n == 0 ? 0.0 : tc.t.back()));
}

bool SameTestcase(const Testcase& a, const Testcase& b) {
    for (const HeaderField& f : HeaderFields)
        if (!SameBits(a.*f.member, b.*f.member)) return false;
    // The lengths of t are compared first, so the loop below never indexes past the end of b.t.
    if (a.kmax != b.kmax || !SameBits(a.tmax, b.tmax) || a.t.size() != b.t.size()) return false;
    for (std::size_t k = 0; k < a.t.size(); ++k) {
        if (!SameBits(a.t[k], b.t[k]) || !SameBits(a.Ddtheta[k].sup, b.Ddtheta[k].sup)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Testcase tc;
    // tc carries over between passes, so the later loads start from whatever the earlier ones
    // left, and layout 1 is also tried after layout 2.
    for (int layout : {1, 2, 1}) {
        const Testcase before = tc;
        const LoadResult r = LoadTestcaseText(tc, text, layout, "fuzz.txt");
        Require(r.ok == r.error.empty());
        if (!r.ok) Require(SameTestcase(tc, before));
        CheckConsistent(tc);
    }
    {
        HeaderValues given;
        const LoadResult h = ReadHeaderValuesText(text, "fuzz.params", given);
        Require(h.ok == h.error.empty());
        // Unset values become 1 even when the header read failed, so LoadCsvText runs for every
        // input.
        for (int i = 0; i < HeaderFieldCount; ++i)
            if (!given.values[i]) given.values[i] = 1;
        const Testcase before = tc;
        const LoadResult r = LoadCsvText(tc, text, "fuzz.csv", given);
        Require(r.ok == r.error.empty());
        if (!r.ok) Require(SameTestcase(tc, before));
        CheckConsistent(tc);
    }
    const LayoutResult d = DetectLayoutText(text, "fuzz.txt");
    // Layout 0 must come with an error, 1 and 2 without: layout 0 and an empty error give true !=
    // true, which aborts.
    Require(d.layout >= 0 && d.layout <= 2 && (d.layout == 0) != d.error.empty());
    return 0;
}
