#pragma once
// The commands of tavrel-batch. Each takes the words after its name and returns the
// exit status.

#include <string>
#include <vector>

int RunInfo(const std::vector<std::string>& args);
int RunRecords(const std::vector<std::string>& args);
int RunSolve(const std::vector<std::string>& args);
