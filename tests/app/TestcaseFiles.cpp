/*
 * Produces the text of a simulated run and writes it to a file. WriteTestcase takes the text from
 * TestcaseText, which puts a % line, the ten parameters and the seven bounds before the records
 * and gets the twenty values of a record from Record. Nothing is carried from one record to the
 * next, so equal arguments give equal text.
 */
#include "TestcaseFiles.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

constexpr double Params[10] = {0.1, 1, 6000, 1000, 300, 1, 1, 2, 300, 10000};
constexpr double Bounds[7] = {0.01, 0.5, 0.01, 0.1, 0.01, 0.1, 0.1};

// v, omega: speed and turn rate; a, psi: the wind.
constexpr double V = 3, Omega = 0.3, A = 5, Psi = 1;

// r[5] and r[6] are the time integrals of r[9] and r[10], so a change to one pair needs the other
// changed too. Record 0 starts at (-20, 20), since 30 - V / Omega * cos(0) = 30 - 10.
void Record(int i, double (&r)[20]) {
    const double p1 = Params[0], p4 = Params[3], p5 = Params[4];
    const double t = 0.1 * i;
    const double theta = Omega * t;
    const double u1 = 0.2 * std::sin(t), deltas = 0.5;
    const double values[20] = {
        t, u1, 0.8, 1, deltas,
        -20 + V / Omega * std::sin(theta) + p1 * A * std::cos(Psi) * t,
        30 - V / Omega * std::cos(theta) + p1 * A * std::sin(Psi) * t,
        theta, V,
        V * std::cos(theta) + p1 * A * std::cos(Psi),
        V * std::sin(theta) + p1 * A * std::sin(Psi),
        Omega, 0,
        -V * Omega * std::sin(theta), V * Omega * std::cos(theta), 0,
        p5 * V * std::sin(u1), p4 * A * std::sin(theta + deltas - Psi), A, Psi};
    for (int j = 0; j < 20; ++j) r[j] = values[j];
}

}  // namespace

std::string TestcaseText(int layout, int records) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // With 17 significant digits a double reads back exactly.
    out.precision(17);
    out << "% simulated run: " << records << " records\n";
    const char* sep = layout == 1 ? " " : "\n";
    for (int i = 0; i < 10; ++i) out << Params[i] << (i == 9 ? "\n" : sep);
    for (int i = 0; i < 7; ++i) out << Bounds[i] << (i == 6 ? "\n" : sep);
    // Layout 1 puts 5, 4, 4, 3 and 4 values on the lines of a record.
    const int lineEnds[] = {4, 8, 12, 15, 19};
    for (int i = 0; i < records; ++i) {
        double r[20];
        Record(i, r);
        int end = 0;
        for (int j = 0; j < 20; ++j) {
            const bool lineEnd = layout == 2 || j == lineEnds[end];
            // After j = 19 end is 5, past the array, but the loop stops before lineEnds is read
            // again.
            if (lineEnd && layout == 1) ++end;
            out << r[j] << (lineEnd ? "\n" : " ");
        }
    }
    return out.str();
}

void WriteTestcase(int which, int records, const std::string& tail) {
    const std::string name = which == 1 ? "data_testcase1.txt" : "data_testcase2.txt";
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << TestcaseText(which, records) << tail;
    // A failed open is caught here too, because writes to a failed stream do nothing and leave it
    // failed.
    if (!f) throw std::runtime_error("cannot write " + name);
}
