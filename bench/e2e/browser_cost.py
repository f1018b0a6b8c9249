"""The price the browser pays for tesmo.dll, in one run under Wine on
loopback, with and without the DLL alternately (medians of several runs,
timed inside the host so that Wine's start-up is left out):

  - a 1 GiB download from nginx over keep-alive with 64 KiB receives:
    throughput ratio, with / without (goal: at least 0.98);
  - a 512 MiB download over HTTPS with WinINet (the DLL follows the
    plaintext of every TLS record): throughput ratio (goal: at least 0.98);
  - the same over HTTP/2 with the host's own client (the DLL reads every
    frame header of the stream): throughput ratio (goal: at least 0.98);
  - 10,000 short page fetches, one connection each: ratio of total time;
  - the host's committed private memory after those 10,000 sockets were
    opened and closed, with versus without (goal: within 1 MiB)."""

import os
import shutil
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

import host  # noqa: E402
import servers  # noqa: E402

GIB = 1 << 30
TLS_SIZE = 512 << 20


def make_big_video(path, size=GIB):
    """An ftyp box, an mdat header, then zeros up to `size` (a sparse file)."""
    with open(path, "wb") as out:
        out.write(struct.pack(">I", 24) + b"ftypmp42" + struct.pack(">I", 0) + b"mp42isom")
        out.write(struct.pack(">I", 1) + b"mdat" + struct.pack(">Q", size - 24))
        out.truncate(size)


def throughput(browser, options, rounds, size, title):
    with_dll, without = alternate(browser, options, rounds)
    for summary in with_dll + without:
        assert int(summary["bytes"]) == size, summary
    rate_with = statistics.median(size / float(s["seconds"]) for s in with_dll)
    rate_without = statistics.median(size / float(s["seconds"]) for s in without)
    ratios = [(size / float(w["seconds"])) / (size / float(o["seconds"])) for w, o in zip(with_dll, without)]
    print("%s (%d runs each):" % (title, rounds))
    print("  without the DLL %.0f MiB/s, with %.0f MiB/s, ratio %.3f (goal >= 0.98); ratios of the pairs %s"
          % (rate_without / (1 << 20), rate_with / (1 << 20), rate_with / rate_without,
             " ".join("%.3f" % r for r in ratios)))


def run(browser, dll, options):
    result = browser.run(browser.command_line(dll=dll, options=options), timeout=600)
    if result.returncode != 0:
        raise RuntimeError("host failed:\n" + result.stdout + result.stderr)
    return result.values["summary"]


def alternate(browser, options, rounds):
    """Summaries of `rounds` runs each, with and without the DLL, alternated."""
    with_dll, without = [], []
    for _ in range(rounds):
        without.append(run(browser, False, options))
        with_dll.append(run(browser, True, options))
    return with_dll, without


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    docs = tempfile.mkdtemp(prefix="tesmo-bench-")
    nginx = servers.Nginx(docs)
    certificate = servers.make_certificate(docs)
    nginx_tls = servers.Nginx(docs, certificate=certificate)
    nginx_h2 = servers.Nginx(docs, certificate=certificate, http2=True)
    try:
        make_big_video(os.path.join(docs, "big.mp4"))
        make_big_video(os.path.join(docs, "big512.mp4"), TLS_SIZE)
        with open(os.path.join(docs, "short.html"), "w") as page:
            page.write("<html><body>" + "<p>a short page</p>" * 60 + "</body></html>\n")
        nginx.start()
        nginx_tls.start()
        nginx_h2.start()
        browser = host.Browser()

        throughput(browser, ["--client=plain", "--keep-alive", "--no-hash", "--quiet", "--recv-size=65536",
                             nginx.url("big.mp4")], rounds, GIB, "1 GiB download, keep-alive, 64 KiB receives")
        throughput(browser, ["--client=wininet", "--keep-alive", "--no-hash", "--quiet", "--recv-size=65536",
                             nginx_tls.url("big512.mp4")], rounds, TLS_SIZE,
                   "512 MiB HTTPS download, WinINet, 64 KiB reads")
        throughput(browser, ["--client=h2", "--no-hash", "--quiet", "--recv-size=65536", nginx_h2.url("big512.mp4")],
                   rounds, TLS_SIZE, "512 MiB HTTP/2 download over TLS, the host's client, 64 KiB receives")

        fetch_rounds = max(1, rounds // 2)
        with_dll, without = alternate(browser, ["--client=plain", "--quiet", "--repeat=10000",
                                                nginx.url("short.html")], fetch_rounds)
        time_with = statistics.median(float(s["seconds"]) for s in with_dll)
        time_without = statistics.median(float(s["seconds"]) for s in without)
        print("10,000 short page fetches, one connection each (%d runs each):" % fetch_rounds)
        print("  without the DLL %.2f s, with %.2f s, time ratio %.3f" % (time_without, time_with,
                                                                          time_with / time_without))

        after_with = statistics.median(int(s["private-after"]) for s in with_dll)
        after_without = statistics.median(int(s["private-after"]) for s in without)
        growth_with = statistics.median(int(s["private-after"]) - int(s["private-before"]) for s in with_dll)
        growth_without = statistics.median(int(s["private-after"]) - int(s["private-before"]) for s in without)
        print("Committed private memory after those 10,000 sockets:")
        print("  without the DLL %.2f MiB, with %.2f MiB, difference %+.2f MiB (goal: within 1 MiB)"
              % (after_without / (1 << 20), after_with / (1 << 20), (after_with - after_without) / (1 << 20)))
        print("  growth during the fetches: without %+.2f MiB, with %+.2f MiB"
              % (growth_without / (1 << 20), growth_with / (1 << 20)))
    finally:
        nginx.close()
        nginx_tls.close()
        nginx_h2.close()
        shutil.rmtree(docs, ignore_errors=True)
        host.stop_wineserver()


if __name__ == "__main__":
    main()
