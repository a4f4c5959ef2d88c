#!/usr/bin/env python3
"""Table of medians from the benchmark groups' JSON files, with the ratio of
ours to each peer in the same group, and the data and script of the product
plot. Usage: report.py <results dir>"""

import json
import pathlib
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def medians(directory):
    rows, counters = {}, {}
    for path in sorted(directory.glob("*.json")):
        for b in json.loads(path.read_text())["benchmarks"]:
            if b.get("error_occurred"):
                sys.exit(f"{b['name']}: {b.get('error_message')}")
            # Drop the settings Google Benchmark appends (real_time,
            # min_time:..., iterations:..., repeats:...).
            name = "/".join(p for p in b["run_name"].split("/") if ":" not in p and p != "real_time")
            aggregate = b.get("aggregate_name")
            if aggregate not in (None, "median"):
                continue
            ns = b["real_time"] * UNITS[b["time_unit"]]
            rows[name] = ns
            extra = {k: v for k, v in b.items() if k.startswith(("rss_", "wrong_"))}
            if extra:
                counters[name] = extra
    return rows, counters


def fmt(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    directory = pathlib.Path(sys.argv[1])
    rows, counters = medians(directory)
    groups = {}
    for name, ns in rows.items():
        group, _, impl = name.rpartition("/")
        groups.setdefault(group, {})[impl] = ns

    def order(group):
        parts = group.split("/")
        return [int(p) if p.isdigit() else p for p in parts]

    print(f"{'group':<28} {'implementation':<20} {'median':>10}   ratios of ours to this peer")
    for group in sorted(groups, key=order):
        impls = groups[group]
        ours = {k: v for k, v in impls.items() if k.startswith("Ours")}
        for impl, ns in impls.items():
            if group.startswith("memory"):
                print(f"{group:<28} {impl:<20} {fmt(ns):>10}")
                continue
            ratios = ""
            if not impl.startswith("Ours"):
                ratios = "  ".join(f"{o}={v / ns:.2f}" for o, v in ours.items())
            print(f"{group:<28} {impl:<20} {fmt(ns):>10}   {ratios}")
    for name, extra in counters.items():
        print(f"{name}: " + ", ".join(f"{k}={v:.0f}" for k, v in sorted(extra.items())))

    sizes = sorted({int(g.split("/")[1]) for g in groups if g.startswith("product/")})
    impls = ["Ours", "OursDyadic", "mpz_mul", "mpn_mul_n", "cpp_int"]
    with open(directory / "products.dat", "w") as f:
        f.write("# words " + " ".join(impls) + " (median ns)\n")
        for n in sizes:
            g = groups[f"product/{n}"]
            f.write(f"{n} " + " ".join(str(g.get(i, "NaN")) for i in impls) + "\n")
    plot = directory / "products.gp"
    lines = ", ".join(f"'{directory / 'products.dat'}' using 1:{k + 2} with linespoints title '{i}'"
                      for k, i in enumerate(impls))
    plot.write_text(
        "set terminal png size 900,600 noenhanced\n"
        f"set output '{directory / 'products.png'}'\n"
        "set logscale xy\nset key left top\nset grid\n"
        "set xlabel 'operand length (32-bit words)'\nset ylabel 'median time per n x n product (ns)'\n"
        f"plot {lines}\n")


if __name__ == "__main__":
    main()
