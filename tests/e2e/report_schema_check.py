#!/usr/bin/env python3
"""Every report the drives deliver is valid against schema/report.schema.json, as an independent
validator (python3-jsonschema, draft 2020-12) reads it, and `orrindel report` agrees.

usage: report_schema_check.py ORRINDEL SCHEMA DRIVE...
"""
import json
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

DRIVE_SECONDS = 300  # the longest a virtual-time drive may take here
SHOWN_ERRORS = 5


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    tool, schema_file, drives = sys.argv[1], sys.argv[2], sys.argv[3:]
    schema = json.loads(pathlib.Path(schema_file).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        for drive in drives:
            name = pathlib.Path(drive).stem
            saved = pathlib.Path(folder) / name
            try:
                run = subprocess.run([tool, "drive", "--script", drive, "--save-reports", str(saved)],
                                     capture_output=True, text=True, timeout=DRIVE_SECONDS)
            except subprocess.TimeoutExpired:
                fail(f"the drive {name} took more than {DRIVE_SECONDS} s")
            if run.returncode != 0:
                fail(f"the drive {name} ended with status {run.returncode}:\n{run.stdout}{run.stderr}")
            reports = sorted(saved.glob("*.json"))
            if not reports:
                fail(f"the drive {name} delivered no report")
            for report in reports:
                errors = list(validator.iter_errors(json.loads(report.read_text())))
                if errors:
                    lines = [f"  /{'/'.join(map(str, e.absolute_path))}: {e.message[:200]}" for e in errors[:SHOWN_ERRORS]]
                    fail(f"{name}/{report.name} is not valid against the schema ({len(errors)} errors):\n" + "\n".join(lines))
                ours = subprocess.run([tool, "report", str(report)], capture_output=True, text=True, timeout=60)
                if ours.returncode != 0:
                    fail(f"orrindel report refuses {name}/{report.name}, which jsonschema accepts:\n{ours.stdout}{ours.stderr}")
                checked += 1
    print(f"{checked} reports from {len(drives)} drives are valid against the schema")


if __name__ == "__main__":
    main()
