#!/usr/bin/env python3
"""Table of medians from the benchmark groups' JSON files, with the ratio of
ours to each peer in the same group (for the thread groups, the throughput
of T threads against T times that of one), the ratios of the speed goals,
and the data and script of the product plot. Usage: report.py <results dir>"""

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
            extra = {k: v for k, v in b.items() if k.startswith(("rss_", "wrong_", "stage_"))}
            if extra:
                counters[name] = extra
    return rows, counters


def fmt(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def thread_count(impl):
    return int(impl[1:]) if impl.startswith("T") and impl[1:].isdigit() else 0


def goals(groups):
    """The ratios the speed goals are stated in, one line each."""
    lines = []
    for predicate in ("orient2d", "orient3d", "incircle", "insphere"):
        filtered, exact = [], []
        for inputs in ("random", "near", "hard"):
            f = groups.get(f"filtered/{predicate}/{inputs}", {})
            peers = [f[p] for p in ("Shewchuk_adaptive", "CGAL_Epick") if p in f]
            if "Ours" in f and peers:
                filtered.append(f"{inputs} {f['Ours'] / min(peers):.2f}")
            e = groups.get(f"exact/{predicate}/{inputs}", {})
            if "Ours" in e and "CGAL_Mpzf" in e and "Shewchuk_exact" in e:
                exact.append(f"{inputs} {e['Ours'] / e['CGAL_Mpzf']:.2f} / {e['Ours'] / e['Shewchuk_exact']:.2f}")
        coherent = []
        for group, impls in sorted(groups.items()):
            if group.startswith(f"coherent/{predicate}/"):
                peers = [impls[p] for p in ("Shewchuk_adaptive", "CGAL_Epick") if p in impls]
                if peers:
                    for ours in ("Ours", "OursC"):
                        if ours in impls:
                            coherent.append(f"{group.split('/')[2]} {ours} {impls[ours] / min(peers):.2f}")
        if filtered:
            lines.append(f"filtered {predicate} / faster of Shewchuk adaptive and CGAL Epick: " + ", ".join(filtered))
        if coherent:
            lines.append(f"coherent {predicate} / faster of Shewchuk adaptive and CGAL Epick: " + ", ".join(coherent))
        if exact:
            lines.append(f"exact {predicate} / CGAL Mpzf, / Shewchuk exact: " + ", ".join(exact))
    for predicate in ("orient2d", "orient3d", "incircle", "insphere"):
        ratios = []
        for inputs in ("random", "near", "hard"):
            f = groups.get(f"filtered/{predicate}/{inputs}", {})
            if "OursBatch" in f and "PlainDoubles" in f:
                ratios.append(f"{inputs} {f['OursBatch'] / f['PlainDoubles']:.2f}")
        f = groups.get(f"filtered/{predicate}/random", {})
        peers = [f[p] for p in ("Shewchuk_adaptive", "CGAL_Epick") if p in f]
        if ratios and peers and "OursBatch" in f:
            ratios.append(f"random / faster of Shewchuk adaptive and CGAL Epick {f['OursBatch'] / min(peers):.2f}")
        if ratios:
            lines.append(f"batch {predicate} / plain double loop: " + ", ".join(ratios))
    for predicate in ("orient2d", "orient3d"):
        for inputs in ("random", "near"):
            g = groups.get(f"shared/{predicate}/{inputs}", {})
            if "OursShared" not in g:
                continue
            ratios = [f"/ {other} {g['OursShared'] / g[other]:.2f}"
                      for other in ("OursBatch", "PlainDoubles", "PlainDoublesIndexed", "Shewchuk_adaptive")
                      if other in g]
            single = groups.get(f"filtered/{predicate}/random", {})
            peers = [single[p] for p in ("Shewchuk_adaptive", "CGAL_Epick") if p in single]
            if inputs == "random" and peers:
                ratios.append(f"/ faster single call of Shewchuk adaptive and CGAL Epick {g['OursShared'] / min(peers):.2f}")
            lines.append(f"shared {predicate} {inputs}: " + ", ".join(ratios))
    for group, impls in sorted(groups.items()):
        if group.startswith("lanes/"):
            one = impls.get("Batch1", impls.get("Shared1"))
            wide = [f"{k} {v / one:.2f}" for k, v in sorted(impls.items()) if k[-1] in "48" and one]
            if wide:
                lines.append(f"{group} / one lane: " + ", ".join(wide))
    for kind in ("perturbed", "perturbed-inorder"):
        for predicate in ("orient2d", "orient3d", "incircle", "insphere"):
            ratios = []
            for inputs in ("random", "near", "hard", "ties", "deepties"):
                g = groups.get(f"{kind}/{predicate}/{inputs}", {})
                base = "PlainExact" if inputs in ("ties", "deepties") else "Plain"
                if "OursPerturbed" in g and base in g:
                    ratios.append(f"{inputs} {g['OursPerturbed'] / g[base]:.2f}")
            if ratios:
                lines.append(f"{kind} {predicate} / plain filtered (ties: / plain exact): " + ", ".join(ratios))
    matrix = {}
    for group, impls in groups.items():
        parts = group.split("/")
        if parts[0] != "constructed" or "CGAL_Epeck" not in impls or "Ours" not in impls:
            continue
        # constructed/<query>/<inputs> or constructed/<predicate>/<kind>/<inputs>
        key, column = ((parts[1], parts[2]), "") if len(parts) == 3 else ((parts[1], parts[3]), parts[2] + " ")
        ratio = f"{impls['Ours'] / impls['CGAL_Epeck']:.2g}"
        if "OursPrebuilt" in impls and "CGAL_EpeckPrebuilt" in impls:
            ratio += f"/{impls['OursPrebuilt'] / impls['CGAL_EpeckPrebuilt']:.2g}"
        matrix.setdefault(key, []).append(column + ratio)
    for (predicate, inputs), ratios in sorted(matrix.items()):
        lines.append(f"constructed {predicate} {inputs} / CGAL Epeck (built in the call/prebuilt): " + ", ".join(ratios))
    for algorithm in ("delaunay2", "delaunay3", "hull2"):
        ratios = [f"{group.split('/')[2]} {impls['Ours'] / impls['CGAL_Epick']:.2f}"
                  for group, impls in groups.items()
                  if group.startswith(f"cgal/{algorithm}/") and "Ours" in impls and "CGAL_Epick" in impls]
        if ratios:
            lines.append(f"CGAL {algorithm} on our kernel / on Epick: " + ", ".join(ratios))
    for group, impls in sorted(groups.items()):
        if group.startswith("threads/") and "T1" in impls and "T8" in impls:
            lines.append(f"{group} throughput at 8 threads / 8 x one thread: {impls['T1'] / (8 * impls['T8']):.2f}")
    return lines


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

    print(f"{'group':<34} {'implementation':<20} {'median':>10}   ratios of ours to this peer")
    for group in sorted(groups, key=order):
        impls = groups[group]
        ours = {k: v for k, v in impls.items() if k.startswith("Ours")}
        for impl, ns in sorted(impls.items(), key=lambda item: thread_count(item[0]) if group.startswith("threads/") else 0):
            if group.startswith("memory"):
                print(f"{group:<34} {impl:<20} {fmt(ns):>10}")
                continue
            if group.startswith("threads/"):
                # Wall time per call over all threads: the throughput of T
                # threads against T times that of one.
                one = impls.get("T1")
                scaling = f"scaling={one / (thread_count(impl) * ns):.2f}" if one else ""
                print(f"{group:<34} {impl:<20} {fmt(ns):>10}   {scaling}")
                continue
            ratios = ""
            if not impl.startswith("Ours"):
                ratios = "  ".join(f"{o}={v / ns:.2f}" for o, v in ours.items())
            print(f"{group:<34} {impl:<20} {fmt(ns):>10}   {ratios}")
    for name, extra in counters.items():
        print(f"{name}: " + ", ".join(f"{k}={v:.0f}" for k, v in sorted(extra.items())))
    summary = goals(groups)
    if summary:
        print()
        print("\n".join(summary))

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
