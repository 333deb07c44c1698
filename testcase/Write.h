#pragma once
// Test cases as text: layout 1 or 2, which the window loads, or a CSV log with its
// parameters file. Every writer's output loads back into the very same test case, bit for
// bit: reals are written in the shortest form that reads back as the same double, an
// infinity as 1e999 (the loader's grammar has no word for it), and no data line reaches
// the loader's 254 characters. `comment` goes first, as comment lines ('%' in a layout
// file, '#' in a CSV log); it may be empty.
//
// A test case whose truth is unknown is written without the truth columns as a CSV log;
// a layout has a place for the truth, which then holds 0, and a comment says so.

#include <cstddef>
#include <string>
#include <string_view>

#include "testcase/Testcase.h"

std::string TestcaseText(const Testcase& tc, int layout, std::string_view comment);
std::string CsvText(const Testcase& tc, std::string_view comment);

// The header values as a parameters file: "p1 = X" ... "e7 = X", one a line.
std::string HeaderValuesText(const Testcase& tc);

// `text` as comment lines of at most `width` characters, each starting with `mark`, and those
// after the first with `hang` blanks after it; wrapped at blanks. A word too long for a line
// is cut, and control characters, which could end a line, become '?'. A text without a word
// gives no line.
std::string CommentLines(std::string_view text, char mark, std::size_t width, std::size_t hang = 0);

// A real as the writers write it.
std::string LoadableText(double v);

// The name of the parameters file that goes with a CSV log: "run.csv" gives "run.params".
std::string ParamsFileName(const std::string& csvPath);
