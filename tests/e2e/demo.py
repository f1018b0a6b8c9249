"""The demo: a local nginx with a handful of sample videos and pages,
vkbrowser.exe with tesmo.dll under Wine fetching them all, and the main
application's view of the ring. Everything it starts is stopped again."""

import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def readable(record):
    """task, URL and size of one record, on one line."""
    lines = record["DownloadUrl"].split("\r\n")
    path = lines[0].split(" ")[1] if " " in lines[0] else "?"
    hosts = [line[5:].strip() for line in lines if line.startswith("Host:")]
    size = record["FileSize"]
    return "task %s  %s://%s%s  %s" % (record["TaskID"], record.get("Scheme", "http"), hosts[0] if hosts else "?", path,
                                         "size unknown" if size == "-1" else size + " bytes")


def main():
    import host
    import samples as sample_files
    import servers

    docs = tempfile.mkdtemp(prefix="tesmo-demo-")
    nginx = servers.Nginx(docs)
    # The same files over HTTPS, on a certificate made for the demo, fetched with WinINet, and over
    # HTTP/2 with the host's own client (Wine's WinINet never speaks it).
    certificate = servers.make_certificate(tempfile.mkdtemp(dir=docs))
    nginx_tls = servers.Nginx(docs, certificate=certificate)
    nginx_h2 = servers.Nginx(docs, certificate=certificate, http2=True)
    reader = None
    try:
        samples = sample_files.write_samples(docs)
        print("preparing the Wine prefix %s (slow only the first time)" % host.PREFIX)
        host.ensure_prefix()
        nginx.start()
        nginx_tls.start()
        nginx_h2.start()
        names = ["clip_mp42.mp4", "clip.mov", "clip.flv", "download.bin", "page.html", "data.json", "image.png",
                 "body64.bin"]
        urls = [nginx.url(name) for name in names] + [nginx.url("chunked/clip.3gp")]
        tls_names = ["clip_isom.mp4", "page.html"]
        tls_urls = [nginx_tls.url(name) for name in tls_names]
        h2_names = ["segment.m4s", "clip.3gp", "image.png"]
        h2_urls = [nginx_h2.url(name) for name in h2_names]
        print("nginx on 127.0.0.1:%d (HTTP), 127.0.0.1:%d (HTTPS) and 127.0.0.1:%d (HTTPS, HTTP/2) serves %d files;"
              " vkbrowser.exe (with tesmo.dll) fetches:" % (nginx.port, nginx_tls.port, nginx_h2.port, len(samples)))
        for url in urls + tls_urls:
            print("  " + url)
        for url in h2_urls:
            print("  %s  (HTTP/2, one stream each on one connection)" % url)
        reader = host.RingReader()
        browser = host.Browser()
        held = host.HeldRun(browser, browser.command_line(first="demo", task="demo-task-42",
                                                          options=["--client=plain"] + urls))
        held.wait_until_holding()
        held_tls = host.HeldRun(browser, browser.command_line(first="demo", task="demo-task-42",
                                                              options=["--client=wininet"] + tls_urls))
        held_tls.wait_until_holding()
        held_h2 = host.HeldRun(browser, browser.command_line(first="demo", task="demo-task-42",
                                                             options=["--client=h2"] + h2_urls))
        held_h2.wait_until_holding()
        videos = [name for name in names if samples[name].is_video] + ["chunked/clip.3gp"]
        tls_videos = [name for name in tls_names + h2_names if samples[name].is_video]
        reader.wait_for(len(videos) + len(tls_videos), timeout=20)
        run = held.finish()
        run_tls = held_tls.finish()
        run_h2 = held_h2.finish()
        records = reader.stop()
        reader = None
        print()
        print("The main application read %d video record(s) from the ring:" % len(records))
        reported = set()
        for record in records:
            print(json.dumps(record, separators=(",", ":"), sort_keys=True))
            print("  -> " + readable(record))
            reported.add((record.get("Scheme", "http"), record["DownloadUrl"].split(" ")[1].lstrip("/")))
        print()
        print("Fetched but rightly not reported (not a video, or a body of 64 bytes or less):")
        for fetch in run.fetches + run_tls.fetches + run_h2.fetches:
            scheme, _, rest = fetch.url.partition("://")
            name = rest.split("/", 1)[1]
            if (scheme, name) not in reported:
                print("  %s  %s, %d bytes" % (fetch.url, samples[name.split("/")[-1]].mime, fetch.size))
        missing = [("http", v) for v in videos if ("http", v) not in reported]
        missing += [("https", v) for v in tls_videos if ("https", v) not in reported]
        if missing or run.returncode != 0 or run_tls.returncode != 0 or run_h2.returncode != 0:
            print("\nunexpected: videos not reported: %s; host exit %s, %s, %s" % (missing, run.returncode,
                                                                                  run_tls.returncode, run_h2.returncode))
            return 1
        return 0
    finally:
        if reader is not None:
            reader.stop()
        nginx.close()
        nginx_tls.close()
        nginx_h2.close()
        shutil.rmtree(docs, ignore_errors=True)
        host.stop_wineserver()


if __name__ == "__main__":
    sys.exit(main())
