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
    return "task %s  http://%s%s  %s" % (record["TaskID"], hosts[0] if hosts else "?", path,
                                         "size unknown" if size == "-1" else size + " bytes")


def main():
    import host
    import samples as sample_files
    import servers

    docs = tempfile.mkdtemp(prefix="tesmo-demo-")
    nginx = servers.Nginx(docs)
    reader = None
    try:
        samples = sample_files.write_samples(docs)
        print("preparing the Wine prefix %s (slow only the first time)" % host.PREFIX)
        host.ensure_prefix()
        nginx.start()
        names = ["clip_mp42.mp4", "clip.mov", "clip.flv", "download.bin", "page.html", "data.json", "image.png",
                 "body64.bin"]
        urls = [nginx.url(name) for name in names] + [nginx.url("chunked/clip.3gp")]
        print("nginx on 127.0.0.1:%d serves %d files; vkbrowser.exe (with tesmo.dll) fetches:" % (nginx.port,
                                                                                                   len(urls)))
        for url in urls:
            print("  " + url)
        reader = host.RingReader()
        browser = host.Browser()
        held = host.HeldRun(browser, browser.command_line(first="demo", task="demo-task-42",
                                                          options=["--client=plain"] + urls))
        held.wait_until_holding()
        videos = [name for name in names if samples[name].is_video] + ["chunked/clip.3gp"]
        reader.wait_for(len(videos), timeout=20)
        run = held.finish()
        records = reader.stop()
        reader = None
        print()
        print("The main application read %d video record(s) from the ring:" % len(records))
        reported = set()
        for record in records:
            print(json.dumps(record, separators=(",", ":"), sort_keys=True))
            print("  -> " + readable(record))
            reported.add(record["DownloadUrl"].split(" ")[1].lstrip("/"))
        print()
        print("Fetched but rightly not reported (not a video, or a body of 64 bytes or less):")
        for fetch in run.fetches:
            name = fetch.url.split("/", 3)[3]
            if name not in reported:
                print("  %s  %s, %d bytes" % (fetch.url, samples[name.split("/")[-1]].mime, fetch.size))
        missing = [v for v in videos if v not in reported]
        if missing or run.returncode != 0:
            print("\nunexpected: videos not reported: %s; host exit %s" % (missing, run.returncode))
            return 1
        return 0
    finally:
        if reader is not None:
            reader.stop()
        nginx.close()
        shutil.rmtree(docs, ignore_errors=True)
        host.stop_wineserver()


if __name__ == "__main__":
    sys.exit(main())
