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
# Each benchmark and its program; the share's benchmarks run the programs of copy and zip.
PROGRAMS = {
    "startup": "startup_bench",
    "info_page": "info_page_bench",
    "termination": "termination_bench",
    "copy": "copy_bench",
    "zip": "zip_bench",
    "share_copy": "copy_bench",
    "share_zip": "zip_bench",
}
COLUMNS = ["benchmark", "measure", "against", "unit", "ours", "peer", "ratio", "goal", "met"]

# A benchmark program as bench/run starts it: records its arguments, then does what its plan says
# (write these rows to the --results file or not, print to the error output, end with this status).
# The benchmark it runs for is told by its results file, which bench/run names after it.
STAND_IN = """#!/usr/bin/python3
import csv, json, os, sys
folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
program = os.path.basename(sys.argv[0])
name = os.path.basename(sys.argv[sys.argv.index("--results") + 1])[:-len(".csv")]
with open(os.path.join(folder, name + ".args"), "w") as out:
    json.dump(sys.argv[1:], out)
with open(os.path.join(folder, "plan.json")) as text:
    plan = json.load(text)[name]
print("human output of " + program + " for " + name)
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
        "startup": {"rows": [row("startup", "time to shown window", 30.0, 20.0, "ratio <= 1.5", "yes"),
                                   row("startup", "idle resident memory", 44000.0, 24000.0, "ratio <= 1.5", "no",
                                       unit="kB")]},
        "info_page": {"rows": [row("info_page", "time to shown shell, host silent", 4090.0, 95.0,
                                         "ours - peer <= 4000 ms", "yes")]},
        "termination": {"rows": [row("termination", "every copy ended", 16.0, 120.0, "ratio <= 1.5", "yes"),
                                       row("termination", "tool returned", 15.0, 119.0, "", "")]},
        "copy": {"rows": [row("copy", "daily copy of 256 MiB", 0.25, 0.3, "ratio <= 1", "yes", unit="s")]},
        "zip": {"rows": [row("zip", "archive size", 146557755.0, 148071320.0, "ratio <= 1", "yes",
                             unit="bytes")]},
        "share_copy": {"rows": [row("share_copy", "daily copy of 64 MiB (share to share)", 0.4, 1.5,
                                    "ratio <= 1", "yes", unit="s")]},
        "share_zip": {"rows": [row("share_zip", "backup time (67 MB, over the share)", 1.2, 2.4,
                                   "ratio <= 0.3", "no", unit="s")]},
    }


class BenchRun(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory(prefix="orv-bench-run-")
        self.build = Path(self.temporary.name) / "build"
        (self.build / "bin").mkdir(parents=True)
        for program in set(PROGRAMS.values()):
            path = self.build / "bin" / program
            path.write_text(STAND_IN)
            path.chmod(0o755)
        self.database = Path(self.temporary.name) / "bench.fdb"
        self.database.write_bytes(b"database")
        self.share = Path(self.temporary.name) / "share"
        self.share.mkdir()

    def tearDown(self):
        self.temporary.cleanup()

    def run_bench(self, plan, *options):
        (self.build / "plan.json").write_text(json.dumps(plan))
        return subprocess.run([sys.executable, str(RUN), "--no-build", "--build-dir", str(self.build),
                               "--database", str(self.database), "--share", str(self.share), *options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)

    def arguments_of(self, name):
        return json.loads((self.build / (name + ".args")).read_text())

    def results(self):
        with open(self.build / "bench" / "results.csv", newline="") as text:
            return list(csv.reader(text))

    def test_gathers_every_row_and_reports_a_missed_goal_without_failing(self):
        plan = passing_plan()
        done = self.run_bench(plan, "--quick")
        self.assertEqual(done.returncode, 0, done.stderr)

        expected = [r for name in PROGRAMS for r in plan[name]["rows"]]
        lines = self.results()
        self.assertEqual(lines[0], COLUMNS)
        self.assertEqual(lines[1:], expected)

        table = [line for line in done.stdout.splitlines() if line.startswith("| ")]
        self.assertEqual(len(table), 1 + len(expected))  # the header, then one line per row
        memory = next(line for line in table if "idle resident memory" in line)
        self.assertEqual([cell.strip() for cell in memory.strip("|").split("|")][-1], "no")
        difference = next(line for line in table if "host silent" in line)
        self.assertIn("diff 3,995.0 ms", difference)
        self.assertIn("6 of 8 goals met", done.stdout)

        for name, program in PROGRAMS.items():
            arguments = self.arguments_of(name)
            self.assertEqual(arguments[arguments.index("--results") + 1],
                             str(self.build / "bench" / (name + ".csv")))
            self.assertIn("human output of %s for %s" % (program, name),
                          (self.build / "bench" / (name + ".log")).read_text())
            self.assertEqual("--share" in arguments, name.startswith("share_"), name)
            if name.startswith("share_"):
                self.assertEqual(arguments[arguments.index("--share") + 1], str(self.share))
        self.assertEqual(self.arguments_of("zip")[-1], str(self.database))
        self.assertEqual(self.arguments_of("share_zip")[-1], str(self.database))

    def test_a_benchmark_that_does_not_run_is_named_and_fails_the_run(self):
        plan = passing_plan()
        plan["termination"].update(status=1, error="termination_bench: cannot start pkill")
        plan["copy"].update(write=False)
        done = self.run_bench(plan, "--quick")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot start pkill", done.stderr)

        lines = self.results()[1:]
        failed = {line[0]: line for line in lines if line[-1] == "FAILED"}
        self.assertEqual(sorted(failed), ["copy", "termination"])
        self.assertIn("exit status 1", failed["termination"][1])
        self.assertIn("no results written", failed["copy"][1])
        # The benchmarks after them still ran.
        self.assertIn(plan["zip"]["rows"][0], lines)
        self.assertIn("failed to run: termination, copy", done.stdout)

    def test_the_share_benchmarks_fail_to_run_without_the_share_and_the_others_run(self):
        self.share.rmdir()
        done = self.run_bench(passing_plan(), "--quick")
        self.assertEqual(done.returncode, 1)
        lines = self.results()[1:]
        failed = {line[0]: line for line in lines if line[-1] == "FAILED"}
        self.assertEqual(sorted(failed), ["share_copy", "share_zip"])
        self.assertIn("no share at " + str(self.share), failed["share_zip"][1])
        self.assertFalse((self.build / "share_copy.args").exists())
        self.assertIn(passing_plan()["copy"]["rows"][0], lines)
        self.assertIn("failed to run: share_copy, share_zip", done.stdout)

    def test_runs_only_the_named_benchmarks_with_fewer_rounds_when_quick(self):
        done = self.run_bench(passing_plan(), "--only", "startup")
        self.assertEqual(done.returncode, 0, done.stderr)
        full_rounds = int(self.arguments_of("startup")[0])
        self.assertEqual({line[0] for line in self.results()[1:]}, {"startup"})
        for name in PROGRAMS:
            if name != "startup":
                self.assertFalse((self.build / (name + ".args")).exists(), name)

        done = self.run_bench(passing_plan(), "--only", "startup", "--quick")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertLess(int(self.arguments_of("startup")[0]), full_rounds)

        # The share's copy runs alone, with a smaller file when quick.
        done = self.run_bench(passing_plan(), "--only", "share_copy")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual({line[0] for line in self.results()[1:]}, {"share_copy"})
        full = self.arguments_of("share_copy")
        done = self.run_bench(passing_plan(), "--only", "share_copy", "--quick")
        self.assertEqual(done.returncode, 0, done.stderr)
        quick = self.arguments_of("share_copy")
        self.assertLess(int(quick[quick.index("--size-mib") + 1]), int(full[full.index("--size-mib") + 1]))

    def test_an_unknown_benchmark_name_is_refused_before_anything_runs(self):
        done = self.run_bench(passing_plan(), "--only", "startup,speed")
        self.assertEqual(done.returncode, 2)
        self.assertIn("unknown benchmark speed", done.stderr)
        self.assertFalse((self.build / "startup.args").exists())


if __name__ == "__main__":
    unittest.main()
