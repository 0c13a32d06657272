#!/usr/bin/python3
"""bench/run against stand-in benchmark programs: it gathers every benchmark's rows into one table
and one CSV, reports a missed goal without failing, names a benchmark that did not run and fails
then, and runs only the benchmarks asked for. The stand-ins write the rows they are given and record
the arguments they received; no real benchmark runs here."""

import csv
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

RUN = Path(__file__).resolve().parents[2] / "bench" / "run"
PROGRAMS = {
    "startup": "startup_bench",
    "info_page": "info_page_bench",
    "termination": "termination_bench",
    "copy": "copy_bench",
    "zip": "zip_bench",
}
COLUMNS = ["benchmark", "measure", "against", "unit", "ours", "peer", "ratio", "goal", "met"]

# A benchmark program as bench/run starts it: records its arguments, then does what its plan says
# (write these rows to the --results file or not, print to the error output, end with this status).
STAND_IN = """#!/usr/bin/python3
import csv, json, os, sys
folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
name = os.path.basename(sys.argv[0])
with open(os.path.join(folder, name + ".args"), "w") as out:
    json.dump(sys.argv[1:], out)
with open(os.path.join(folder, "plan.json")) as text:
    plan = json.load(text)[name]
print("human output of " + name)
if plan.get("write", True):
    results = sys.argv[sys.argv.index("--results") + 1]
    with open(results, "w", newline="") as out:
        writer = csv.writer(out, lineterminator="\\n")
        writer.writerow(%r)
        writer.writerows(plan["rows"])
if plan.get("error"):
    print(plan["error"], file=sys.stderr)
sys.exit(plan.get("status", 0))
""" % COLUMNS


def row(benchmark, measure, ours, peer, goal, met, unit="ms"):
    return [benchmark, measure, "a peer", unit, str(ours), str(peer), repr(ours / peer), goal, met]


def passing_plan():
    return {
        "startup_bench": {"rows": [row("startup", "time to shown window", 30.0, 20.0, "ratio <= 1.5", "yes"),
                                   row("startup", "idle resident memory", 44000.0, 24000.0, "ratio <= 1.5", "no",
                                       unit="kB")]},
        "info_page_bench": {"rows": [row("info_page", "time to shown shell, host silent", 4090.0, 95.0,
                                         "ours - peer <= 4000 ms", "yes")]},
        "termination_bench": {"rows": [row("termination", "every copy ended", 16.0, 120.0, "ratio <= 1.5", "yes"),
                                       row("termination", "tool returned", 15.0, 119.0, "", "")]},
        "copy_bench": {"rows": [row("copy", "daily copy of 256 MiB", 0.25, 0.3, "ratio <= 1", "yes", unit="s")]},
        "zip_bench": {"rows": [row("zip", "archive size", 146557755.0, 148071320.0, "ratio <= 1", "yes",
                                   unit="bytes")]},
    }


class BenchRun(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory(prefix="orv-bench-run-")
        self.build = Path(self.temporary.name) / "build"
        (self.build / "bin").mkdir(parents=True)
        for program in PROGRAMS.values():
            path = self.build / "bin" / program
            path.write_text(STAND_IN)
            path.chmod(0o755)
        self.database = Path(self.temporary.name) / "bench.fdb"
        self.database.write_bytes(b"database")

    def tearDown(self):
        self.temporary.cleanup()

    def run_bench(self, plan, *options):
        (self.build / "plan.json").write_text(json.dumps(plan))
        return subprocess.run([sys.executable, str(RUN), "--no-build", "--build-dir", str(self.build),
                               "--database", str(self.database), *options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)

    def arguments_of(self, program):
        return json.loads((self.build / (program + ".args")).read_text())

    def results(self):
        with open(self.build / "bench" / "results.csv", newline="") as text:
            return list(csv.reader(text))

    def test_gathers_every_row_and_reports_a_missed_goal_without_failing(self):
        plan = passing_plan()
        done = self.run_bench(plan, "--quick")
        self.assertEqual(done.returncode, 0, done.stderr)

        expected = [r for program in PROGRAMS.values() for r in plan[program]["rows"]]
        lines = self.results()
        self.assertEqual(lines[0], COLUMNS)
        self.assertEqual(lines[1:], expected)

        table = [line for line in done.stdout.splitlines() if line.startswith("| ")]
        self.assertEqual(len(table), 1 + len(expected))  # the header, then one line per row
        memory = next(line for line in table if "idle resident memory" in line)
        self.assertEqual([cell.strip() for cell in memory.strip("|").split("|")][-1], "no")
        difference = next(line for line in table if "host silent" in line)
        self.assertIn("diff 3,995.0 ms", difference)
        self.assertIn("5 of 6 goals met", done.stdout)

        for name, program in PROGRAMS.items():
            arguments = self.arguments_of(program)
            self.assertEqual(arguments[arguments.index("--results") + 1],
                             str(self.build / "bench" / (name + ".csv")))
            self.assertIn("human output of " + program, (self.build / "bench" / (name + ".log")).read_text())
        self.assertEqual(self.arguments_of("zip_bench")[-1], str(self.database))

    def test_a_benchmark_that_does_not_run_is_named_and_fails_the_run(self):
        plan = passing_plan()
        plan["termination_bench"].update(status=1, error="termination_bench: cannot start pkill")
        plan["copy_bench"].update(write=False)
        done = self.run_bench(plan, "--quick")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot start pkill", done.stderr)

        lines = self.results()[1:]
        failed = {line[0]: line for line in lines if line[-1] == "FAILED"}
        self.assertEqual(sorted(failed), ["copy", "termination"])
        self.assertIn("exit status 1", failed["termination"][1])
        self.assertIn("no results written", failed["copy"][1])
        # The benchmarks after them still ran.
        self.assertIn(plan["zip_bench"]["rows"][0], lines)
        self.assertIn("failed to run: termination, copy", done.stdout)

    def test_runs_only_the_named_benchmarks_with_fewer_rounds_when_quick(self):
        done = self.run_bench(passing_plan(), "--only", "startup")
        self.assertEqual(done.returncode, 0, done.stderr)
        full_rounds = int(self.arguments_of("startup_bench")[0])
        self.assertEqual({line[0] for line in self.results()[1:]}, {"startup"})
        for program in ("info_page_bench", "termination_bench", "copy_bench", "zip_bench"):
            self.assertFalse((self.build / (program + ".args")).exists(), program)

        done = self.run_bench(passing_plan(), "--only", "startup", "--quick")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertLess(int(self.arguments_of("startup_bench")[0]), full_rounds)

    def test_an_unknown_benchmark_name_is_refused_before_anything_runs(self):
        done = self.run_bench(passing_plan(), "--only", "startup,speed")
        self.assertEqual(done.returncode, 2)
        self.assertIn("unknown benchmark speed", done.stderr)
        self.assertFalse((self.build / "startup_bench.args").exists())


if __name__ == "__main__":
    unittest.main()
