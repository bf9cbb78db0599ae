#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Parses ssd-health's Prometheus file with the client library's own parser
# and checks its series for example-vendor.txt, hdd.txt and ssd-used-3.txt.
# Usage: tool_prometheus_check.py FILE
import sys
import time

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], encoding="utf-8") as f:
    families = {fam.name: fam for fam in text_string_to_metric_families(f.read())}

failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def samples(name):
    return {tuple(sorted(s.labels.items())): s.value for s in families[name].samples}


expect("families", sorted(families), sorted([
    "ssd_health_info", "ssd_health_last_run_timestamp_seconds", "ssd_health_devices",
    "ssd_device_info", "ssd_query_answered", "ssd_endurance_used_percent", "ssd_use_case_info"]))
for fam in families.values():
    expect(f"{fam.name} type", fam.type, "gauge")
    expect(f"{fam.name} has help", bool(fam.documentation), True)

expect("devices", samples("ssd_health_devices"), {(): 3.0})
stamp = samples("ssd_health_last_run_timestamp_seconds")[()]
expect("timestamp within a minute", abs(stamp - time.time()) < 60, True)
expect("endurance", samples("ssd_endurance_used_percent"), {
    (("device", "example-vendor.txt"),): 42.0,
    (("device", "ssd-used-3.txt"),): 3.0,
})
answered = samples("ssd_query_answered")
for device, question, status, value in [
        ("example-vendor.txt", "endurance", "answered", 1.0),
        ("example-vendor.txt", "use_case", "answered", 1.0),
        ("hdd.txt", "endurance", "not_supported", 0.0),
        ("hdd.txt", "use_case", "not_supported", 0.0),
        ("ssd-used-3.txt", "endurance", "answered", 1.0),
        ("ssd-used-3.txt", "use_case", "not_reported", 0.0)]:
    key = (("device", device), ("question", question), ("status", status))
    expect(f"status {device} {question}", answered.get(key), value)
expect("status samples", len(answered), 6)
info = samples("ssd_device_info")
expect("hdd identity", info.get((("device", "hdd.txt"), ("product", "STD HDD 4TB"),
                                 ("revision", "A1B2"), ("serial", ""), ("vendor", "NONAME"))), 1.0)
expect("use case", samples("ssd_use_case_info"),
       {(("device", "example-vendor.txt"), ("source", "vendor plug-in"),
         ("use_case", "write-intensive")): 1.0})
expect("tool version present", len(samples("ssd_health_info")), 1)

for f in failures:
    print("tool_prometheus_check:", f)
sys.exit(1 if failures else 0)
