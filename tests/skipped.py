#!/usr/bin/env python3
"""Lists the tests that skipped in ctest's JUnit report (skipped.py REPORT), each with the lines
of its output that say what it skipped and why; prints nothing when none skipped."""
import sys
import xml.etree.ElementTree as ET

skipped = [case for case in ET.parse(sys.argv[1]).getroot().iter("testcase")
           if case.find("skipped") is not None]
if skipped:
    print(f"\n{len(skipped)} test(s) skipped:")
for case in skipped:
    output = case.findtext("system-out") or ""
    reasons = [line.strip() for line in output.splitlines() if line.startswith("SKIP:")]
    print(f"  {case.get('name')}")
    for reason in reasons or ["(it gave no reason)"]:
        print(f"    {reason}")
