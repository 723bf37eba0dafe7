#!/usr/bin/env python3
"""A corpus of small real-shaped feeds with the defects feeds in the wild have, and the count of
how many a given nbtool accepts. Run by hand; never part of the tests.

  bench/real_world_feeds.py make DIR
      writes DIR/*.xml (and *.json) and DIR/manifest.json: ~300 feeds from templates, clean ones
      and ones with each defect (undeclared HTML entities, charset labels the strict table lacks,
      mislabelled windows-1252, date forms besides RFC 822 and ISO 8601, bare "&", documents cut
      short, junk after the root, undeclared prefixes, JSON Feed, control characters, white space
      before the declaration, and documents nobody can read). Deterministic: the same DIR twice.

  bench/real_world_feeds.py count DIR NBTOOL [NBTOOL_AFTER]
      runs `nbtool parse-feed` on every feed and prints, per category, how many were accepted,
      repaired, and read right (the channel title and the item dates the template meant). With a
      second nbtool, also compares `nbtool item-file` of both for every feed both accept: the
      item file bytes must be the same except where the first one could not read a date.
"""
import json
import os
import random
import re
import subprocess
import sys
import tempfile

# ---- Templates ----

WORDS = ("harbour tide council budget river bridge market festival school garden museum library "
         "railway station orchestra theatre election weather storm harvest vineyard mountain "
         "lighthouse ferry bakery cinema stadium parliament hospital clinic").split()

CHANNEL_DATE = "Sat, 04 Oct 2008 06:00:00 GMT"  # no item of a template has it


def title(rnd):
    return " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(2, 5))).capitalize()


def rfc822(day, hour):
    return "%s, %02d Oct 2008 %02d:%02d:00 GMT" % (
        ["Wed", "Thu", "Fri", "Sat", "Sun", "Mon"][day % 6], day, hour, (day * 7) % 60)


def iso(day, hour):
    return "2008-10-%02dT%02d:%02d:00Z" % (day, hour, (day * 7) % 60)


def rss(channel_title, items, declaration='<?xml version="1.0" encoding="utf-8"?>',
        extra_root="", channel_extra=""):
    out = [declaration, '<rss version="2.0"%s><channel>' % extra_root,
           "<title>%s</title><link>http://example.com/</link>" % channel_title,
           "<description>News from the example town</description>",
           "<pubDate>%s</pubDate>%s" % (CHANNEL_DATE, channel_extra)]
    for it in items:
        out.append("<item><title>%s</title><link>%s</link><description>%s</description>"
                   "<pubDate>%s</pubDate><guid>%s</guid></item>"
                   % (it["title"], it["link"], it["description"], it["date"], it["guid"]))
    out.append("</channel></rss>")
    return "\n".join(out)


def atom10(channel_title, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<feed xmlns="http://www.w3.org/2005/Atom"><title>%s</title>' % channel_title,
           '<link rel="alternate" href="http://example.com/"/><modified>%s</modified>'
           % iso(4, 6)]
    for it in items:
        out.append('<entry><title>%s</title><link rel="alternate" href="%s"/><id>%s</id>'
                   "<published>%s</published><summary>%s</summary></entry>"
                   % (it["title"], it["link"], it["guid"], it["isodate"], it["description"]))
    out.append("</feed>")
    return "\n".join(out)


def rdf(channel_title, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
           'xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">',
           "<channel><title>%s</title><link>http://example.com/</link><dc:date>%s</dc:date>"
           "</channel>" % (channel_title, iso(4, 6))]
    for it in items:
        out.append("<item><title>%s</title><link>%s</link><dc:date>%s</dc:date>"
                   "<description>%s</description></item>"
                   % (it["title"], it["link"], it["isodate"], it["description"]))
    out.append("</rdf:RDF>")
    return "\n".join(out)


def rss091(channel_title, items):
    out = ['<?xml version="1.0" encoding="ISO-8859-1"?>', '<rss version="0.91"><channel>',
           "<title>%s</title><link>http://example.com/</link><description>d</description>"
           "<language>en</language><pubDate>%s</pubDate>" % (channel_title, CHANNEL_DATE)]
    for it in items:
        out.append("<item><title>%s</title><link>%s</link><description>%s</description></item>"
                   % (it["title"], it["link"], it["description"]))
    out.append("</channel></rss>")
    return "\n".join(out)


def make_items(rnd, n, text=None):
    items = []
    for k in range(n):
        day = 5 - k % 4
        hour = 8 + k
        items.append({"title": text(rnd, k) if text else title(rnd),
                      "link": "http://example.com/%d/%d" % (rnd.randint(1, 999), k),
                      "description": "About the " + title(rnd).lower(),
                      "date": rfc822(day, hour), "isodate": iso(day, hour),
                      "guid": "item-%d-%d" % (rnd.randint(1, 99999), k)})
    return items


# ---- Categories ----

ENTITY_SETS = [("&nbsp;", "\u00a0"), ("&hellip;", "\u2026"), ("&eacute;", "\u00e9"),
               ("&mdash;", "\u2014"), ("&rsquo;", "\u2019"), ("&copy;", "\u00a9"),
               ("&laquo;", "\u00ab"), ("&euro;", "\u20ac"), ("&ndash;", "\u2013"),
               ("&uuml;", "\u00fc"), ("&alpha;", "\u03b1"), ("&trade;", "\u2122")]

# label, Python codec, channel title in the language the charset is for
CHARSETS = [
    ("EUC-KR", "euc_kr", "\ud55c\uad6d \ub274\uc2a4"),
    ("euc-kr", "euc_kr", "\uc624\ub298\uc758 \ub0a0\uc528"),
    ("ks_c_5601-1987", "cp949", "\uc11c\uc6b8 \uc18c\uc2dd"),
    ("GB18030", "gb18030", "\u4eca\u65e5\u65b0\u95fb \u20ac"),
    ("gbk", "gbk", "\u5317\u4eac\u5929\u6c14"),
    ("cp936", "gbk", "\u4e0a\u6d77\u65b0\u95fb"),
    ("Big5-HKSCS", "big5hkscs", "\u9999\u6e2f\u65b0\u805e"),
    ("big5", "big5", "\u53f0\u5317\u65b0\u805e"),
    ("EUC-JP", "euc_jp", "\u65e5\u672c\u306e\u30cb\u30e5\u30fc\u30b9"),
    ("ISO-2022-JP", "iso2022_jp", "\u6771\u4eac\u306e\u5929\u6c17"),
    ("x-sjis", "shift_jis", "\u5927\u962a\u306e\u8a71"),
    ("KOI8-U", "koi8_u", "\u041d\u043e\u0432\u0438\u043d\u0438 \u041a\u0438\u0457\u0432"),
    ("koi8-r", "koi8_r",
     "\u041d\u043e\u0432\u043e\u0441\u0442\u0438 \u041c\u043e\u0441\u043a\u0432\u044b"),
    ("IBM866", "cp866", "\u041d\u043e\u0432\u043e\u0441\u0442\u0438"),
    ("cp866", "cp866", "\u0413\u043e\u0440\u043e\u0434"),
    ("IBM850", "cp850", "Caf\u00e9 \u00e0 Z\u00fcrich"),
    ("ibm437", "cp437", "\u00c7a va \u00e9t\u00e9"),
    ("ibm852", "cp852", "Wiadomo\u015bci z \u0141odzi"),
    ("x-mac-roman", "mac_roman", "Caf\u00e9 \u2022 na\u00efve"),
    ("macintosh", "mac_roman", "\u00c9t\u00e9 \u2014 d\u00e9j\u00e0"),
    ("x-mac-cyrillic", "mac_cyrillic", "\u041d\u043e\u0432\u043e\u0441\u0442\u0438"),
    ("cp1252", "cp1252", "\u201cQuoted\u201d caf\u00e9 \u20ac"),
    ("x-cp1252", "cp1252", "Na\u00efve \u2013 r\u00e9sum\u00e9"),
    ("cp1251", "cp1251", "\u041d\u043e\u0432\u043e\u0441\u0442\u0438 \u0434\u043d\u044f"),
    ("x-cp1251", "cp1251", "\u041f\u043e\u0433\u043e\u0434\u0430"),
    ("cp1250", "cp1250", "Zpr\u00e1vy z Brna"),
    ("x-cp1250", "cp1250", "Wiadomo\u015bci"),
    ("cp1253", "cp1253", "\u0395\u03b9\u03b4\u03ae\u03c3\u03b5\u03b9\u03c2"),
    ("cp1254", "cp1254", "Haberler \u0130stanbul"),
    ("cp1257", "cp1257", "Zi\u0146as R\u012bga"),
    ("latin1", "latin_1", "Caf\u00e9 cr\u00e8me"),
    ("iso8859-15", "iso8859_15", "Prix 5 \u20ac"),
    ("ISO-8859-13", "iso8859_13", "Naujienos \u0160iauliai"),
    ("ISO-8859-16", "iso8859_16", "\u0218tiri din Bucure\u0219ti"),
    ("tis-620", "cp874", "\u0e02\u0e48\u0e32\u0e27"),
    ("utf-16le", "utf-16-le", "Wide \u00e9\u20ac"),
    ("utf-16be", "utf-16-be", "Wide big \u00e9"),
    ("utf-16", "utf-16", "With a mark \u00e9"),
    ("utf-32", "utf-32", "Thirty-two \u00e9\U0001f600"),
    ("utf-32le", "utf-32-le", "No mark, little \u00e9"),
    ("utf-32be", "utf-32-be", "No mark, big \u00e9"),
]

# text, the UTC time meant (ISO), as feeds write dates besides the two standards
LENIENT_DATES = [
    ("Sun, 05 Oct 08 12:30:00 GMT", "2008-10-05T12:30:00"),
    ("Sunday, 05 October 2008 12:30:00 GMT", "2008-10-05T12:30:00"),
    ("05 October 2008 12:30 GMT", "2008-10-05T12:30:00"),
    ("2008-10-05", "2008-10-05T00:00:00"),
    ("2008-10-05 12:30:00", "2008-10-05T12:30:00"),
    ("2008-10-05 12:30:00 +02:00", "2008-10-05T10:30:00"),
    ("2008-10-05T12:30:00", "2008-10-05T12:30:00"),
    ("2008-10-05T12:30:00.123456+00:00", "2008-10-05T12:30:00"),
    ("Sun, 05 Oct 2008", "2008-10-05T00:00:00"),
    ("Sun, 05 Oct 2008 12:30:00 ET", "2008-10-05T17:30:00"),
    ("Sun, 05 Oct 2008 12:30:00 PT", "2008-10-05T20:30:00"),
    ("Sun, 05 Oct 2008 12:30:00 AKDT", "2008-10-05T20:30:00"),
    ("Sun, 05 Oct 2008 12:30:00 CEST", "2008-10-05T10:30:00"),
    ("Sun, 05 Oct 2008 12:30:00 Etc/GMT", "2008-10-05T12:30:00"),
    ("Sun, 05 Oct 2008, 12:30:00 GMT", "2008-10-05T12:30:00"),
    ("Sun,, 05 Oct 2008 12:30:00 GMT", "2008-10-05T12:30:00"),
    ("Sun, 05 Oct 2008 12:30:00 (CEST)", "2008-10-05T10:30:00"),
    ("October 5, 2008", "2008-10-05T00:00:00"),
    ("Oct 5, 2008 12:30 PM EST", "2008-10-05T17:30:00"),
    ("Sun Oct  5 12:30:00 2008", "2008-10-05T12:30:00"),
    ("5 Oct 2008 12:30:00 +0200 (CEST)", "2008-10-05T10:30:00"),
    ("2008/10/05 12:30", "2008-10-05T12:30:00"),
]

UNREADABLE = [
    "this is not a feed",
    "<html><head><title>Not found</title></head><body><p>404</p></body></html>",
    '<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Cut</title><item><title>Half',
    '<rss version="2.0"><channel><title>Mismatch</title><item><title>a</item></channel></rss>',
    '<rss version="2.0"><channel><title>Unquoted</title><item><link href=x>a</link></item>'
    "</channel></rss>",
    "\x00\x01\x02binary",
    "",
    "<?php echo $feed; ?>",
    '{"not": "a json feed", "items": []}',
    '<rss version="2.0"><channel><title>No items, cut</title><description>a & b',
]


def with_entities(rnd, k):
    name, _ = ENTITY_SETS[(k * 5 + rnd.randint(0, 99)) % len(ENTITY_SETS)]
    return title(rnd) + " " + name + " " + title(rnd).lower()


def feed_for(dialect, channel_title, items):
    return {"rss": rss, "atom": atom10, "rdf": rdf, "rss091": rss091}[dialect](
        channel_title, items)


def make(directory):
    os.makedirs(directory, exist_ok=True)
    rnd = random.Random(17)
    manifest = {}

    def put(name, category, data, expect_title=None, expect_date=None):
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        # expect_date: (the link of the item, the UTC time it must have)
        manifest[name] = {"category": category, "title": expect_title, "date": expect_date}

    dialects = ["rss", "atom", "rdf", "rss091"]
    for k in range(32):  # clean
        t = title(rnd)
        put("clean-%02d.xml" % k, "clean", feed_for(dialects[k % 4], t, make_items(rnd, 3 + k % 4)),
            t)
    for k in range(30):  # undeclared HTML entities
        t = "News " + ENTITY_SETS[k % len(ENTITY_SETS)][0] + " " + title(rnd)
        name, character = ENTITY_SETS[k % len(ENTITY_SETS)]
        meant = t.replace(name, character)
        items = make_items(rnd, 3 + k % 3, with_entities)
        declaration = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' if k % 6 == 5
                       else '<?xml version="1.0" encoding="utf-8"?>')
        put("entities-%02d.xml" % k, "html entities",
            rss(t, items, declaration) if k % 3 else atom10(t, items), meant)
    for k, (label, codec, text) in enumerate(CHARSETS):  # charset labels
        declaration = '<?xml version="1.0" encoding="%s"?>' % label
        document = rss(text, make_items(rnd, 3), declaration)
        data = document.encode(codec)
        put("charset-%02d-%s.xml" % (k, re.sub("[^a-z0-9]", "", label.lower())), "charset labels",
            data, text)
    for k in range(20):  # mislabelled windows-1252
        t = "Caf\u00e9 \u201c%s\u201d \u2013 %d \u20ac" % (title(rnd), k)
        declaration = ['<?xml version="1.0" encoding="utf-8"?>', '<?xml version="1.0"?>',
                       ""][k % 3]
        put("mislabelled-%02d.xml" % k, "windows-1252 as utf-8",
            rss(t, make_items(rnd, 3), declaration).encode("cp1252"), t)
    for k, (text, meant) in enumerate(LENIENT_DATES):  # date forms
        items = make_items(rnd, 2)
        items[0]["date"] = text
        items[0]["isodate"] = text
        t = title(rnd)
        put("dates-%02d.xml" % k, "date forms",
            rss(t, items) if k % 2 == 0 else rdf(t, items), t, (items[0]["link"], meant))
    for k in range(25):  # bare ampersands
        t = ["News & Views", "Tom & Jerry " + title(rnd), "Q&A " + title(rnd)][k % 3]
        items = make_items(rnd, 3)
        items[k % 3]["link"] = "http://example.com/read.php?id=%d&lang=en&x=%d" % (k, k)
        items[(k + 1) % 3]["description"] = "Fish & chips &c. for " + title(rnd).lower()
        put("ampersand-%02d.xml" % k, "bare ampersand", rss(t, items), t)
    for k in range(20):  # cut short after whole items
        t = title(rnd)
        document = rss(t, make_items(rnd, 4))
        last_item = document.rfind("</item>")
        cut = document.rfind("<item>") + 5 + (k * 7) % 60
        cut = min(max(cut, document.find("</item>") + 7), len(document) - 10)
        put("truncated-%02d.xml" % k, "cut short", document[:cut if k % 4 else last_item + 7], t)
    for k in range(10):  # text after the root
        t = title(rnd)
        junk = ["\n<b>Warning</b>: mysql_close() in <b>/var/www/feed.php</b>", "\n</channel>",
                "\n<rss/>", "\nplain words"][k % 4]
        put("after-root-%02d.xml" % k, "junk after root", rss(t, make_items(rnd, 3)) + junk, t)
    for k in range(10):  # undeclared namespace prefixes
        t = title(rnd)
        put("prefix-%02d.xml" % k, "undeclared prefix",
            rss(t, make_items(rnd, 3), channel_extra="<dc:creator>Desk</dc:creator>"
                "<sy:updatePeriod>hourly</sy:updatePeriod>"), t)
    for k in range(20):  # JSON Feed
        t = title(rnd)
        items = []
        for n in range(3):
            item = {"id": "%d-%d" % (k, n), "url": "http://example.com/j/%d/%d" % (k, n),
                    "title": title(rnd), "content_html": "<p>%s</p>" % title(rnd),
                    "date_published": "2008-10-0%dT1%d:30:00-05:00" % (5 - n, n)}
            if k % 2:
                item["authors"] = [{"name": "Writer %d" % n}]
                item["attachments"] = [{"url": "http://example.com/a%d.mp3" % n,
                                        "mime_type": "audio/mpeg", "size_in_bytes": 1000 + n}]
            else:
                item["author"] = {"name": "Writer %d" % n}
            items.append(item)
        document = {"version": "https://jsonfeed.org/version/1" + (".1" if k % 2 else ""),
                    "title": t, "home_page_url": "http://example.com/", "items": items}
        put("jsonfeed-%02d.json" % k, "json feed", json.dumps(document, indent=k % 3 or None), t)
    for k in range(10):  # control characters
        t = title(rnd)
        items = make_items(rnd, 3)
        items[k % 3]["description"] += ["\x0c", "\x0b", "\x1b[0m", "\x08"][k % 4]
        put("controls-%02d.xml" % k, "control characters", rss(t, items), t)
    for k in range(10):  # white space before the declaration
        t = title(rnd)
        put("leading-space-%02d.xml" % k, "space before declaration",
            ["\n", "\n\n", "   \n", "\t\n"][k % 4] + rss(t, make_items(rnd, 3)), t)
    for k, text in enumerate(UNREADABLE):  # nobody can read these
        put("unreadable-%02d.xml" % k, "unreadable", text)
    for k in range(15):  # several defects at once
        t = "Caf\u00e9 & cr\u00e8me &nbsp;" + title(rnd)
        meant = t.replace("&nbsp;", "\u00a0")
        document = rss(t, make_items(rnd, 4, with_entities))
        document = document[: document.rfind("</item>") + 7 + (k % 5) * 3]
        put("combined-%02d.xml" % k, "several defects", document.encode("cp1252"), meant)
    with open(os.path.join(directory, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    print("%d feeds in %s" % (len(manifest), directory))


# ---- Counting ----

def run(nbtool, root, command, path):
    result = subprocess.run([nbtool, "--root", root, command, path], capture_output=True,
                            env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"))
    return result.returncode, result.stdout


def parse(nbtool, root, path, entry):
    code, out = run(nbtool, root, "parse-feed", path)
    if code != 0:
        return {"accepted": False}
    doc = json.loads(out)
    right = doc.get("title") == entry["title"] or entry["title"] is None
    if entry["date"]:
        link, meant = entry["date"]
        dates = [(it["date"] or "")[:19] for it in doc["items"] if it["link"] == link]
        right = right and dates == [meant]
    return {"accepted": True, "repaired": bool(doc.get("repaired")), "right": right,
            "items": len(doc["items"])}


# Dates of the run itself (a channel without a date is dated "now") differ between two runs.
NOW = re.compile(r"(?:\w{3} \d\d \w{3} 20[2-9]\d \d\d:\d\d:\d\d GMT"
                 r"|20[2-9]\d-\d\d-\d\dT[\d:]+-00:00)")


def count(directory, nbtools):
    with open(os.path.join(directory, "manifest.json")) as f:
        manifest = json.load(f)
    root = tempfile.mkdtemp(prefix="nubrel-corpus-")
    results = {tool: {} for tool in nbtools}
    for name, entry in sorted(manifest.items()):
        for tool in nbtools:
            results[tool][name] = parse(tool, root, os.path.join(directory, name), entry)
    categories = []
    for entry in manifest.values():
        if entry["category"] not in categories:
            categories.append(entry["category"])
    names = ["before", "after"][: len(nbtools)] if len(nbtools) == 2 else ["nbtool"]
    header = "%-26s %5s" % ("category", "feeds")
    for name in names:
        header += " | %-6s %8s %8s %10s" % (name, "accepted", "repaired", "read right")
    print(header)
    totals = [[0, 0, 0] for _ in nbtools]

    def columns(counts):
        return "".join(" | %-6s %8d %8d %10d" % ("", *c) for c in counts)

    for category in categories:
        names_in = [n for n, e in manifest.items() if e["category"] == category]
        counts = []
        for k, tool in enumerate(nbtools):
            r = [results[tool][n] for n in names_in]
            c = [sum(x["accepted"] for x in r), sum(x.get("repaired", False) for x in r),
                 sum(x.get("right", False) for x in r)]
            totals[k] = [a + b for a, b in zip(totals[k], c)]
            counts.append(c)
        print("%-26s %5d%s" % (category, len(names_in), columns(counts)))
    print("%-26s %5d%s" % ("all", len(manifest), columns(totals)))
    if len(nbtools) == 2:
        compare_item_files(directory, manifest, nbtools, results, root)


def compare_item_files(directory, manifest, nbtools, results, root):
    before, after = nbtools
    same = different = 0
    for name, entry in sorted(manifest.items()):
        if not (results[before][name]["accepted"] and results[after][name]["accepted"]):
            continue
        path = os.path.join(directory, name)
        old = NOW.sub("<now>", run(before, root, "item-file", path)[1].decode("utf-8", "replace"))
        new = NOW.sub("<now>", run(after, root, "item-file", path)[1].decode("utf-8", "replace"))
        if old == new:
            same += 1
        else:
            different += 1
            print("item file differs: %s (%s)" % (name, entry["category"]))
    print("item files of feeds both accept: %d the same, %d different" % (same, different))


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
    elif len(argv) in (4, 5) and argv[1] == "count":
        count(argv[2], argv[3:])
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
