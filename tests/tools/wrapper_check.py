#!/usr/bin/env python3
"""The ./orrindel wrapper runs the command in the caller's folder, so that relative paths mean what
the caller meant, and says nothing of the build when nothing is to be built.

usage: wrapper_check.py WRAPPER
The wrapper is copied into a throwaway checkout whose build tree holds a stand-in command (it
prints its folder and arguments) and whose PATH finds a stand-in cmake (it logs each call, with
its folder, and has work to do only when told to): nothing real is built.
"""
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile

FAKE_CMAKE = """#!/bin/sh
echo "$PWD $*" >> "$CMAKE_LOG"
case " $* " in
  *" -n "*) if [ -n "$WORK_TO_DO" ]; then echo "[1/1] Linking CXX executable tools/orrindel"; else echo "ninja: no work to do."; fi ;;
  *" --build "*) echo "[1/1] Linking CXX executable tools/orrindel" ;;
esac
"""
FAKE_COMMAND = """#!/bin/sh
echo "folder: $PWD"
echo "arguments: $*"
[ -f "$2" ] && echo "found: $2"
exit 0
"""


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def executable(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)


def main():
    wrapper = pathlib.Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        checkout, caller, bin_folder = scratch / "checkout", scratch / "elsewhere", scratch / "bin"
        (checkout / "build/default/tools").mkdir(parents=True)
        caller.mkdir()
        bin_folder.mkdir()
        shutil.copy(wrapper, checkout / "orrindel")
        (checkout / "build/default/build.ninja").write_text("")
        executable(checkout / "build/default/tools/orrindel", FAKE_COMMAND)
        executable(bin_folder / "cmake", FAKE_CMAKE)
        (caller / "d2.json").write_text("{}")
        log = scratch / "cmake.log"
        environment = dict(os.environ, PATH=f"{bin_folder}:{os.environ['PATH']}", CMAKE_LOG=str(log))
        arguments = [str(checkout / "orrindel"), "report", "d2.json", "--html", "page.html"]
        expected = f"folder: {caller}\narguments: report d2.json --html page.html\nfound: d2.json\n"

        quiet = subprocess.run(arguments, cwd=caller, env=environment, capture_output=True, text=True, timeout=60)
        if quiet.returncode != 0 or quiet.stdout != expected:
            fail(f"from another folder the command did not run there with the relative paths as given:\n{quiet.stdout}{quiet.stderr}")
        if quiet.stderr:
            fail(f"nothing was to be built, but the wrapper said:\n{quiet.stderr}")
        calls = log.read_text().splitlines()
        if not calls or any(not call.startswith(f"{checkout} ") for call in calls):
            fail(f"cmake did not run in the checkout: {calls}")

        busy = subprocess.run(arguments, cwd=caller, env=dict(environment, WORK_TO_DO="1"), capture_output=True,
                              text=True, timeout=60)
        if busy.returncode != 0 or busy.stdout != expected:
            fail(f"a build moved the command's output or folder:\n{busy.stdout}")
        if "Linking CXX executable" not in busy.stderr:
            fail(f"the build's progress was not shown on standard error:\n{busy.stderr}")
    print("the wrapper keeps the caller's folder and builds silently when nothing is to be done")


if __name__ == "__main__":
    main()
