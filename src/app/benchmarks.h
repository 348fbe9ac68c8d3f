// The built-in benchmarks of `tovek --bench NAME`: each runs headless and prints its figures.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tovek::app {

/// The names `--bench` accepts, in the order `--help` lists them.
const std::vector<std::string>& BenchmarkNames();
/// Runs the named benchmark and prints its figures to `out`; 1 (with a message on `err`) when it
/// cannot run, 0 otherwise.
int RunBenchmark(const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace tovek::app
