#!/usr/bin/env python3
"""Every test of the suite has a CTest timeout of its own: a hung test fails instead of holding CI.

Usage: ctest_timeouts.py CTEST (run in the build folder)."""
import json
import subprocess
import sys

listing = json.loads(subprocess.run([sys.argv[1], "--show-only=json-v1"], check=True, capture_output=True,
                                    text=True).stdout)
missing = []
for test in listing["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if properties.get("DISABLED"):
        continue
    if not properties.get("TIMEOUT"):
        missing.append(test["name"])
print(f"{len(listing['tests'])} tests listed, {len(missing)} without a timeout")
for name in missing:
    print("no TIMEOUT:", name)
sys.exit(1 if missing or not listing["tests"] else 0)
