// Running a tool's entry point (runCheck, runConvert) as its program would,
// with what it writes caught.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

struct ToolRun {
    int status;
    std::string out;  // what it wrote to its output
};

template <typename Entry>
ToolRun runTool(Entry entry, const std::vector<std::string>& args) {
    ToolRun run{-1, std::string()};
    FILE* out = tmpfile();
    if (!out) {
        ADD_FAILURE() << "no temporary file for the tool's output";
        return run;
    }
    run.status = entry(args, out);
    rewind(out);
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, out)) > 0)
        run.out.append(chunk, got);
    fclose(out);
    return run;
}
