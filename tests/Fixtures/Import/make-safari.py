#!/usr/bin/env python3
"""Writes Safari's two files in the binary property-list encoding Safari uses, with the
keys Safari writes (Safari does not run on this system, so they are made here)."""
import os
import zlib
import plistlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "safari")
os.makedirs(here, exist_ok=True)

def leaf(url, title=None):
    node = {"WebBookmarkType": "WebBookmarkTypeLeaf", "URLString": url,
            "WebBookmarkUUID": "00000000-0000-0000-0000-%012d" % zlib.crc32(url.encode())}
    if title is not None:
        node["URIDictionary"] = {"title": title}
    return node

def folder(title, children):
    return {"WebBookmarkType": "WebBookmarkTypeList", "Title": title, "Children": children}

bookmarks = {
    "WebBookmarkFileVersion": 1,
    "WebBookmarkType": "WebBookmarkTypeList",
    "Children": [
        {"WebBookmarkType": "WebBookmarkTypeProxy", "Title": "History",
         "WebBookmarkIdentifier": "History"},
        folder("BookmarksBar", [
            leaf("https://apple.example/", "Apple"),
            folder("Work", [folder("Tools", [leaf("https://tools.example/deep", "Deep Tool")])]),
            leaf("javascript:alert(1)", "Bookmarklet"),
        ]),
        folder("BookmarksMenu", [leaf("HTTPS://CAPS.EXAMPLE/", "")]),
        folder("com.apple.ReadingList", [leaf("https://read.example/later")]),
        folder("", [leaf("file:///Users/me/notes.txt", "Notes")]),
    ],
}
with open(os.path.join(here, "Bookmarks.plist"), "wb") as f:
    plistlib.dump(bookmarks, f, fmt=plistlib.FMT_BINARY)

session = {
    "SessionVersion": "1.0",
    "SessionWindows": [
        {"TabStates": [
            {"TabURL": "https://open.example/one", "TabTitle": "One"},
            {"TabURL": "https://open.example/two", "TabTitle": ""},
            {"TabURL": "feed://news.example/rss", "TabTitle": "Feed"},
        ]},
        {"TabStates": [{"TabURL": "https://open.example/three", "TabTitle": "Three"}]},
    ],
}
with open(os.path.join(here, "LastSession.plist"), "wb") as f:
    plistlib.dump(session, f, fmt=plistlib.FMT_BINARY)
