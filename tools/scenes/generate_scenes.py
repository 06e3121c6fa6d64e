#!/usr/bin/python3
"""Paints the eighteen hero scenes.

Each scene is written as SVG from a fixed seed, rendered with rsvg-convert (librsvg2-bin)
and encoded as JPEG by scene_encode (built with the program: cmake --build build --target
scene_encode), which uses the codec the program reads them with. The painting floats on its paper colour: a feathered mask
keeps a band of pure paper (three and a half blur radii) along every edge, so the fades of the views that
draw it (which paint the paper over the image's edges) never show a seam. The subject sits
centre-right; the left part fades into the paper.

    /usr/bin/python3 tools/scenes/generate_scenes.py [output folder] [--svg]
"""

import math
import os
import random
import subprocess
import sys
import tempfile
from pathlib import Path

W, H = 1800, 1200
ROOT = Path(__file__).resolve().parents[2]

SCENES = [
    ("scene-morning-boat-dawn", "morning", 0xFAF5F0),
    ("scene-morning-cat-stairs", "morning", 0xFBF7F4),
    ("scene-morning-coffee-window", "morning", 0xF9F5F1),
    ("scene-morning-lemon-grove", "morning", 0xFAF5EF),
    ("scene-day-cove", "day", 0xFAF6F2),
    ("scene-day-harbour", "day", 0xFAF6F2),
    ("scene-day-olive-hills", "day", 0xF9F5F0),
    ("scene-day-pergola-table", "day", 0xF9F5F1),
    ("scene-day-terrace", "day", 0xFBF7F4),
    ("scene-day-window", "day", 0xFAF6F4),
    ("scene-evening-harbour-dusk", "evening", 0xFAF2EB),
    ("scene-evening-olive-sunset", "evening", 0xFAF3ED),
    ("scene-evening-terrace-lantern", "evening", 0xFBF4EC),
    ("scene-evening-window-candle", "evening", 0xFAF3ED),
    ("scene-night-lantern-lane", "night", 0xF9F4F0),
    ("scene-night-moon-sea", "night", 0xF9F3F0),
    ("scene-night-terrace-lights", "night", 0xFAF4EF),
    ("scene-night-window-moon", "night", 0xF9F4EF),
]

# Sky (top, horizon), sea (far, near), hills (far, near), light source, ink of the slot.
MOODS = {
    "morning": dict(sky=("#F3D9C8", "#FBE9D6"), sea=("#9DB8C9", "#6F93AE"), hills=("#C9C7B4", "#9AA27E"),
                    sun="#F6C58F", ink="#3D4A63", wall="#F7EFE6", shade="#E3D3C4", leaf="#7E9A55"),
    "day": dict(sky=("#A9CBE3", "#E4EEF2"), sea=("#5FA2BA", "#2F7C9A"), hills=("#B9C39A", "#8A9E64"),
                sun="#FFF1C9", ink="#2E3F5E", wall="#FBF8F2", shade="#DCD6CC", leaf="#6E8F48"),
    "evening": dict(sky=("#C98F8F", "#F4C38F"), sea=("#8C7C98", "#5E5878"), hills=("#9B7F86", "#6E5E6E"),
                    sun="#F7B06B", ink="#3A2F45", wall="#EDD7C6", shade="#C7A79A", leaf="#5F6E44"),
    "night": dict(sky=("#3F4D7C", "#7D86AE"), sea=("#4A5886", "#333F68"), hills=("#4C5779", "#363F5F"),
                  sun="#F4EBCF", ink="#1E2542", wall="#B9BDD2", shade="#8D92AE", leaf="#3E4A55"),
}


def hexrgb(value):
    return "#%06X" % value


class Svg:
    def __init__(self, name, slot, paper, rng):
        self.name, self.slot, self.paper, self.rng = name, slot, hexrgb(paper), rng
        self.m = MOODS[slot]
        self.defs, self.body, self.ids = [], [], 0

    def id(self, prefix):
        self.ids += 1
        return f"{prefix}{self.ids}"

    def add(self, text):
        self.body.append(text)

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1):
        gid = self.id("g")
        s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
        self.defs.append(f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{s}</linearGradient>')
        return f"url(#{gid})"

    def radial(self, stops, cx=0.5, cy=0.5, r=0.5):
        gid = self.id("r")
        s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
        self.defs.append(f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="{r}">{s}</radialGradient>')
        return f"url(#{gid})"

    def text(self):
        mask = ('<filter id="feather" filterUnits="userSpaceOnUse" x="0" y="0" width="1800" height="1200">'
                '<feGaussianBlur stdDeviation="30"/></filter>'
                '<mask id="frame" maskUnits="userSpaceOnUse" x="0" y="0" width="1800" height="1200">'
                '<rect width="1800" height="1200" fill="black"/>'
                '<rect x="200" y="110" width="1490" height="980" rx="160" fill="white" filter="url(#feather)"/>'
                '</mask>'
                '<filter id="grain" filterUnits="userSpaceOnUse" x="0" y="0" width="1800" height="1200">'
                '<feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="2" seed="%d"/>'
                '<feColorMatrix values="0 0 0 0 0.35  0 0 0 0 0.3  0 0 0 0 0.25  0 0 0 0.07 0"/></filter>'
                % self.rng.randint(1, 999))
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">'
                f'<defs>{mask}{"".join(self.defs)}</defs>'
                f'<rect width="{W}" height="{H}" fill="{self.paper}"/>'
                f'<g mask="url(#frame)">{"".join(self.body)}'
                f'<rect width="{W}" height="{H}" filter="url(#grain)"/></g></svg>')


# ---------------------------------------------------------------- elements

def sky(s, horizon, stars=False):
    top, low = s.m["sky"]
    s.add(f'<rect x="0" y="0" width="{W}" height="{horizon + 2}" fill="{s.linear([(0, top, 1), (1, low, 1)])}"/>')
    if stars:
        for _ in range(70):
            x, y = s.rng.uniform(420, 1680), s.rng.uniform(130, horizon - 60)
            r = s.rng.choice([1.4, 1.8, 2.4, 3.0])
            s.add(f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{r}" fill="#FFF6DC" opacity="{s.rng.uniform(0.5, 0.95):.2f}"/>')
    for _ in range(s.rng.randint(2, 4)):
        cloud(s, s.rng.uniform(500, 1600), s.rng.uniform(190, horizon - 160), s.rng.uniform(0.7, 1.3))


def cloud(s, x, y, k):
    colour = "#FFFFFF" if s.slot in ("morning", "day") else ("#F1C9B6" if s.slot == "evening" else "#8E97BD")
    opacity = 0.55 if s.slot != "night" else 0.35
    parts = "".join(f'<ellipse cx="{x + dx * k:.0f}" cy="{y + dy * k:.0f}" rx="{rx * k:.0f}" ry="{ry * k:.0f}"/>'
                    for dx, dy, rx, ry in ((0, 0, 90, 26), (60, -14, 60, 26), (-55, 4, 55, 18), (120, 6, 50, 16)))
    s.add(f'<g fill="{colour}" opacity="{opacity}">{parts}</g>')


def sun(s, x, y, r, glow=2.8):
    c = s.m["sun"]
    s.add(f'<circle cx="{x}" cy="{y}" r="{r * glow}" fill="{s.radial([(0, c, 0.55), (1, c, 0)])}"/>')
    s.add(f'<circle cx="{x}" cy="{y}" r="{r}" fill="{c}"/>')


def moon(s, x, y, r):
    s.add(f'<circle cx="{x}" cy="{y}" r="{r * 3.2}" fill="{s.radial([(0, "#F8F1D8", 0.35), (1, "#F8F1D8", 0)])}"/>')
    s.add(f'<circle cx="{x}" cy="{y}" r="{r}" fill="#F7F0D6"/>')
    for dx, dy, rr in ((-0.3, -0.2, 0.18), (0.25, 0.2, 0.12), (0.1, -0.35, 0.08)):
        s.add(f'<circle cx="{x + dx * r:.0f}" cy="{y + dy * r:.0f}" r="{rr * r:.0f}" fill="#E6DDBF" opacity="0.7"/>')


def sea(s, horizon, bottom=H, glint_x=None):
    far, near = s.m["sea"]
    s.add(f'<rect x="0" y="{horizon}" width="{W}" height="{bottom - horizon}" '
          f'fill="{s.linear([(0, far, 1), (1, near, 1)])}"/>')
    light = "#FFFFFF" if s.slot != "night" else "#F3ECCF"
    for _ in range(60):
        y = s.rng.uniform(horizon + 12, bottom - 10)
        depth = (y - horizon) / max(1, bottom - horizon)
        x = s.rng.uniform(420, 1680)
        length = 20 + 70 * depth
        s.add(f'<path d="M{x:.0f} {y:.0f} h{length:.0f}" stroke="{light}" stroke-width="{1.5 + 2 * depth:.1f}" '
              f'stroke-linecap="round" opacity="{0.18 + 0.2 * depth:.2f}"/>')
    if glint_x is not None:
        for i in range(16):
            y = horizon + 10 + i * (bottom - horizon) / 18
            half = 12 + i * 7
            s.add(f'<path d="M{glint_x - half:.0f} {y:.0f} h{2 * half:.0f}" stroke="{s.m["sun"]}" '
                  f'stroke-width="{3 + i * 0.4:.1f}" stroke-linecap="round" opacity="{0.55 - i * 0.025:.2f}"/>')


def hills(s, base, colour, amp, seed_shift=0.0, step=40):
    pts = [f"M0 {H}"]
    x = 0
    phase = s.rng.uniform(0, 6.28) + seed_shift
    while x <= 1800:
        y = base - amp * (0.55 + 0.45 * math.sin(x / 230 + phase)) - amp * 0.3 * math.sin(x / 97 + phase * 2)
        pts.append(f"L{x} {y:.0f}")
        x += step
    pts.append(f"L1800 {H} Z")
    s.add(f'<path d="{" ".join(pts)}" fill="{colour}"/>')


def olive_tree(s, x, ground, k=1.0, colour=None, silhouette=False):
    trunk = "#6B5A48" if not silhouette else s.m["ink"]
    leaf = colour or ("#8FA27A" if s.slot != "night" else "#47536A")
    s.add(f'<path d="M{x - 8 * k:.0f} {ground} C{x - 4 * k:.0f} {ground - 60 * k:.0f} {x - 26 * k:.0f} '
          f'{ground - 90 * k:.0f} {x - 10 * k:.0f} {ground - 130 * k:.0f} L{x + 8 * k:.0f} {ground - 128 * k:.0f} '
          f'C{x + 2 * k:.0f} {ground - 80 * k:.0f} {x + 16 * k:.0f} {ground - 50 * k:.0f} {x + 10 * k:.0f} {ground} Z" '
          f'fill="{trunk}"/>')
    for branch in (-1, 1):
        s.add(f'<path d="M{x:.0f} {ground - 110 * k:.0f} Q{x + branch * 40 * k:.0f} {ground - 150 * k:.0f} '
              f'{x + branch * 75 * k:.0f} {ground - 170 * k:.0f}" stroke="{trunk}" stroke-width="{7 * k:.1f}" '
              f'fill="none" stroke-linecap="round"/>')
    for _ in range(16):
        cx = x + s.rng.uniform(-95, 95) * k
        cy = ground - s.rng.uniform(125, 215) * k - (95 - abs(cx - x) / k) * 0.25 * k
        s.add(f'<ellipse cx="{cx:.0f}" cy="{cy:.0f}" rx="{s.rng.uniform(24, 42) * k:.0f}" '
              f'ry="{s.rng.uniform(12, 20) * k:.0f}" fill="{leaf}" opacity="{0.8 if not silhouette else 0.95}" '
              f'transform="rotate({s.rng.uniform(-25, 25):.0f} {cx:.0f} {cy:.0f})"/>')
    if not silhouette:
        for _ in range(14):
            cx = x + s.rng.uniform(-80, 80) * k
            cy = ground - s.rng.uniform(110, 215) * k
            s.add(f'<ellipse cx="{cx:.0f}" cy="{cy:.0f}" rx="{9 * k:.0f}" ry="{3.5 * k:.0f}" fill="#C9D3B6" '
                  f'opacity="0.7" transform="rotate({s.rng.uniform(-40, 40):.0f} {cx:.0f} {cy:.0f})"/>')


def cypress(s, x, ground, h, colour):
    s.add(f'<path d="M{x} {ground - h} C{x + h * 0.13:.0f} {ground - h * 0.6:.0f} {x + h * 0.1:.0f} {ground - 10} '
          f'{x} {ground} C{x - h * 0.1:.0f} {ground - 10} {x - h * 0.13:.0f} {ground - h * 0.6:.0f} {x} {ground - h} Z" '
          f'fill="{colour}"/>')


def house(s, x, ground, w, h, wall, roof=None, windows_lit=False, door=None):
    s.add(f'<rect x="{x}" y="{ground - h}" width="{w}" height="{h}" fill="{wall}"/>')
    s.add(f'<rect x="{x + w - w * 0.22:.0f}" y="{ground - h}" width="{w * 0.22:.0f}" height="{h}" '
          f'fill="{s.m["shade"]}" opacity="0.5"/>')
    if roof:
        s.add(f'<path d="M{x - 8} {ground - h} L{x + w / 2:.0f} {ground - h - h * 0.35:.0f} L{x + w + 8} '
              f'{ground - h} Z" fill="{roof}"/>')
    else:
        s.add(f'<rect x="{x - 4}" y="{ground - h - 8}" width="{w + 8}" height="10" fill="{wall}"/>')
    win = "#F6C979" if windows_lit else ("#5F7FA8" if s.slot in ("morning", "day") else "#4A4E6E")
    cols = max(1, int(w // 48))
    for i in range(cols):
        wx = x + (i + 0.5) * w / cols - 9
        for wy in (ground - h + h * 0.22, ground - h + h * 0.55):
            if wy + 26 < ground - 8:
                s.add(f'<rect x="{wx:.0f}" y="{wy:.0f}" width="18" height="24" rx="8" fill="{win}"/>')
    if door:
        s.add(f'<rect x="{x + w * 0.4:.0f}" y="{ground - 46}" width="22" height="46" rx="10" fill="{door}"/>')


def village(s, x0, x1, ground, lit=False, rows=2):
    walls = [s.m["wall"], "#F2E3CF", "#EFD9C3", "#F4EAE0", "#E9DCCB"]
    if s.slot == "night":
        walls = ["#A6ABC4", "#9BA0BA", "#B2B5CB"]
    for row in range(rows):
        x = x0 + row * 25
        base = ground - row * 55
        while x < x1:
            w = s.rng.randint(60, 120)
            h = s.rng.randint(60, 120)
            roof = s.rng.choice([None, None, "#C9785A", "#B5654B"])
            house(s, x, base, w, h, s.rng.choice(walls), roof, windows_lit=lit and s.rng.random() < 0.7)
            x += w + s.rng.randint(-10, 14)


def boat(s, x, y, k, hull="#F4EFE6", trim="#2A55C9", sail=False, silhouette=None):
    hull_c = silhouette or hull
    s.add(f'<path d="M{x - 110 * k:.0f} {y - 24 * k:.0f} L{x + 120 * k:.0f} {y - 30 * k:.0f} '
          f'Q{x + 100 * k:.0f} {y + 20 * k:.0f} {x + 60 * k:.0f} {y + 22 * k:.0f} L{x - 70 * k:.0f} {y + 22 * k:.0f} '
          f'Q{x - 100 * k:.0f} {y + 10 * k:.0f} {x - 110 * k:.0f} {y - 24 * k:.0f} Z" fill="{hull_c}"/>')
    if not silhouette:
        s.add(f'<path d="M{x - 104 * k:.0f} {y - 10 * k:.0f} L{x + 112 * k:.0f} {y - 14 * k:.0f}" '
              f'stroke="{trim}" stroke-width="{7 * k:.1f}"/>')
    s.add(f'<rect x="{x - 30 * k:.0f}" y="{y - 62 * k:.0f}" width="{56 * k:.0f}" height="{34 * k:.0f}" '
          f'fill="{silhouette or "#E7DCCB"}"/>')
    s.add(f'<path d="M{x + 10 * k:.0f} {y - 26 * k:.0f} V{y - 190 * k:.0f}" stroke="{silhouette or "#5B4B3E"}" '
          f'stroke-width="{4 * k:.1f}"/>')
    if sail:
        s.add(f'<path d="M{x + 14 * k:.0f} {y - 185 * k:.0f} L{x + 14 * k:.0f} {y - 40 * k:.0f} '
              f'L{x + 110 * k:.0f} {y - 46 * k:.0f} Z" fill="{silhouette or "#F3E6D0"}"/>')
    # reflection
    s.add(f'<ellipse cx="{x:.0f}" cy="{y + 40 * k:.0f}" rx="{110 * k:.0f}" ry="{10 * k:.0f}" fill="{s.m["ink"]}" '
          f'opacity="0.12"/>')


def window_frame(s, x, y, w, h, wall, frame="#FFFFFF", shutters=None):
    """An interior wall with a window opening; the view is painted before this."""
    cut = f"M0 0 H{W} V{H} H0 Z M{x} {y + 60} Q{x} {y} {x + 60} {y} H{x + w - 60} Q{x + w} {y} {x + w} {y + 60} V{y + h} H{x} Z"
    s.add(f'<path d="{cut}" fill="{wall}" fill-rule="evenodd"/>')
    s.add(f'<path d="M{x} {y + 60} Q{x} {y} {x + 60} {y} H{x + w - 60} Q{x + w} {y} {x + w} {y + 60} V{y + h} H{x} Z" '
          f'fill="none" stroke="{frame}" stroke-width="16"/>')
    s.add(f'<path d="M{x + w / 2:.0f} {y} V{y + h}" stroke="{frame}" stroke-width="10"/>')
    s.add(f'<path d="M{x} {y + h * 0.45:.0f} H{x + w}" stroke="{frame}" stroke-width="8"/>')
    if shutters:
        for sx, dirn in ((x - 150, 1), (x + w + 10, -1)):
            s.add(f'<rect x="{sx}" y="{y - 6}" width="140" height="{h + 12}" rx="6" fill="{shutters}"/>')
            for i in range(12):
                ly = y + 10 + i * (h - 10) / 12
                s.add(f'<path d="M{sx + 14} {ly:.0f} H{sx + 126}" stroke="#000" stroke-opacity="0.12" stroke-width="4"/>')
    # sill
    s.add(f'<rect x="{x - 40}" y="{y + h}" width="{w + 80}" height="26" rx="6" fill="{s.m["shade"]}"/>')
    s.add(f'<rect x="{x - 40}" y="{y + h + 26}" width="{w + 80}" height="{H - y - h}" fill="{wall}"/>')


def cup(s, x, y, colour="#F6F1EA", steam=True):
    s.add(f'<ellipse cx="{x}" cy="{y + 4}" rx="70" ry="14" fill="{s.m["ink"]}" opacity="0.14"/>')
    s.add(f'<ellipse cx="{x}" cy="{y}" rx="66" ry="14" fill="{colour}"/>')
    s.add(f'<path d="M{x - 40} {y - 70} H{x + 40} Q{x + 38} {y - 6} {x} {y - 6} Q{x - 38} {y - 6} {x - 40} {y - 70} Z" '
          f'fill="{colour}"/>')
    s.add(f'<path d="M{x + 38} {y - 56} q30 0 26 20 q-4 18 -30 16" fill="none" stroke="{colour}" stroke-width="9"/>')
    s.add(f'<ellipse cx="{x}" cy="{y - 70}" rx="40" ry="8" fill="#6B4A33"/>')
    s.add(f'<path d="M{x - 38} {y - 44} H{x + 38}" stroke="#2A55C9" stroke-width="6" opacity="0.7"/>')
    if steam:
        for dx in (-16, 10):
            s.add(f'<path d="M{x + dx} {y - 90} c-14 -20 14 -34 0 -54 c-12 -18 10 -30 2 -44" fill="none" '
                  f'stroke="#FFFFFF" stroke-width="6" stroke-linecap="round" opacity="0.7"/>')


def pot_plant(s, x, ground, k=1.0, flowers=None, pot="#C9785A"):
    s.add(f'<path d="M{x - 40 * k:.0f} {ground - 70 * k:.0f} H{x + 40 * k:.0f} L{x + 30 * k:.0f} {ground} '
          f'H{x - 30 * k:.0f} Z" fill="{pot}"/>')
    for _ in range(14):
        a = s.rng.uniform(-2.6, -0.5)
        length = s.rng.uniform(50, 110) * k
        ex, ey = x + math.cos(a) * length, ground - 70 * k + math.sin(a) * length
        s.add(f'<path d="M{x:.0f} {ground - 70 * k:.0f} Q{(x + ex) / 2 + 10:.0f} {ey + 20:.0f} {ex:.0f} {ey:.0f}" '
              f'stroke="{s.m["leaf"]}" stroke-width="{6 * k:.1f}" fill="none" stroke-linecap="round"/>')
        s.add(f'<ellipse cx="{ex:.0f}" cy="{ey:.0f}" rx="{14 * k:.0f}" ry="{7 * k:.0f}" fill="{s.m["leaf"]}" '
              f'transform="rotate({math.degrees(a):.0f} {ex:.0f} {ey:.0f})"/>')
        if flowers and s.rng.random() < 0.6:
            s.add(f'<circle cx="{ex:.0f}" cy="{ey:.0f}" r="{9 * k:.0f}" fill="{flowers}"/>')


def lantern(s, x, y, k=1.0, glow=True):
    if glow:
        s.add(f'<circle cx="{x}" cy="{y}" r="{120 * k:.0f}" fill="{s.radial([(0, "#FFD58A", 0.6), (1, "#FFD58A", 0)])}"/>')
    s.add(f'<path d="M{x} {y - 70 * k:.0f} V{y - 40 * k:.0f}" stroke="{s.m["ink"]}" stroke-width="{3 * k:.1f}"/>')
    s.add(f'<path d="M{x - 22 * k:.0f} {y - 40 * k:.0f} H{x + 22 * k:.0f} L{x + 28 * k:.0f} {y + 30 * k:.0f} '
          f'H{x - 28 * k:.0f} Z" fill="#FBD48A" stroke="{s.m["ink"]}" stroke-width="{4 * k:.1f}"/>')
    s.add(f'<path d="M{x - 30 * k:.0f} {y - 40 * k:.0f} L{x} {y - 58 * k:.0f} L{x + 30 * k:.0f} {y - 40 * k:.0f} Z" '
          f'fill="{s.m["ink"]}"/>')
    s.add(f'<ellipse cx="{x}" cy="{y}" rx="{7 * k:.0f}" ry="{14 * k:.0f}" fill="#FFF4D6"/>')


def string_lights(s, x0, x1, y, sag, count):
    s.add(f'<path d="M{x0} {y} Q{(x0 + x1) / 2:.0f} {y + 2 * sag} {x1} {y}" stroke="{s.m["ink"]}" '
          f'stroke-width="3" fill="none"/>')
    for i in range(count + 1):
        t = i / count
        bx = (1 - t) ** 2 * x0 + 2 * (1 - t) * t * (x0 + x1) / 2 + t * t * x1
        by = (1 - t) ** 2 * y + 2 * (1 - t) * t * (y + 2 * sag) + t * t * y
        s.add(f'<circle cx="{bx:.0f}" cy="{by + 12:.0f}" r="34" fill="{s.radial([(0, "#FFE3A3", 0.55), (1, "#FFE3A3", 0)])}"/>')
        s.add(f'<circle cx="{bx:.0f}" cy="{by + 12:.0f}" r="8" fill="#FFF1C4"/>')


def table(s, x, y, w, cloth="#FFFFFF", stripe="#2A55C9"):
    s.add(f'<path d="M{x} {y} H{x + w} L{x + w + 30} {y + 60} H{x - 30} Z" fill="{cloth}"/>')
    s.add(f'<path d="M{x - 30} {y + 60} H{x + w + 30} V{y + 130} H{x - 30} Z" fill="{cloth}" opacity="0.92"/>')
    for i in range(6):
        sx = x - 30 + (i + 0.5) * (w + 60) / 6
        s.add(f'<path d="M{sx:.0f} {y + 62} V{y + 128}" stroke="{stripe}" stroke-width="8" opacity="0.35"/>')
    s.add(f'<path d="M{x} {y + 130} V{y + 300} M{x + w} {y + 130} V{y + 300}" stroke="{s.m["ink"]}" '
          f'stroke-width="10" opacity="0.6"/>')


def railing(s, y, x0=0, x1=1800, colour=None):
    colour = colour or s.m["wall"]
    s.add(f'<rect x="{x0}" y="{y}" width="{x1 - x0}" height="22" fill="{colour}"/>')
    for x in range(x0 + 20, x1, 56):
        s.add(f'<path d="M{x} {y + 22} q-14 40 0 80 q14 40 0 80" fill="{colour}" stroke="{s.m["shade"]}" '
              f'stroke-width="2"/>')
        s.add(f'<rect x="{x - 12}" y="{y + 22}" width="24" height="160" rx="10" fill="{colour}"/>')
    s.add(f'<rect x="{x0}" y="{y + 182}" width="{x1 - x0}" height="{H - y - 182}" fill="{s.m["shade"]}"/>')


def floor(s, y, colour):
    s.add(f'<rect x="0" y="{y}" width="{W}" height="{H - y}" fill="{colour}"/>')
    for i in range(14):
        x = 300 + i * 120
        s.add(f'<path d="M{x} {y} L{x + (x - 1100) * 0.6:.0f} {H}" stroke="#000" stroke-opacity="0.06" stroke-width="3"/>')


def cat(s, x, y, k=1.0, colour="#E9A566"):
    s.add(f'<ellipse cx="{x}" cy="{y - 60 * k:.0f}" rx="{58 * k:.0f}" ry="{66 * k:.0f}" fill="{colour}"/>')
    s.add(f'<circle cx="{x + 10 * k:.0f}" cy="{y - 142 * k:.0f}" r="{38 * k:.0f}" fill="{colour}"/>')
    for ex in (-18, 36):
        s.add(f'<path d="M{x + (ex - 14) * k:.0f} {y - 164 * k:.0f} L{x + ex * k:.0f} {y - 200 * k:.0f} '
              f'L{x + (ex + 14) * k:.0f} {y - 168 * k:.0f} Z" fill="{colour}"/>')
    s.add(f'<path d="M{x + 50 * k:.0f} {y - 20 * k:.0f} q70 10 60 -70 q-4 -30 18 -34" fill="none" stroke="{colour}" '
          f'stroke-width="{16 * k:.0f}" stroke-linecap="round"/>')
    for dx in (-8, 20):
        s.add(f'<path d="M{x + (dx - 6) * k:.0f} {y - 146 * k:.0f} q6 5 12 0" stroke="{s.m["ink"]}" '
              f'stroke-width="{3 * k:.1f}" fill="none"/>')
    for stripe in range(3):
        s.add(f'<path d="M{x - 40 * k:.0f} {y - (90 - stripe * 24) * k:.0f} q20 -8 36 0" stroke="#C97E45" '
              f'stroke-width="{6 * k:.1f}" fill="none" opacity="0.7"/>')


def stairs(s, x0, y0, steps, dx, dy, colour, riser):
    for i in range(steps):
        x, y = x0 - i * dx, y0 - i * dy
        s.add(f'<rect x="{x}" y="{y}" width="{W - x}" height="{dy + 2}" fill="{riser}"/>')
        s.add(f'<rect x="{x}" y="{y}" width="{W - x}" height="10" fill="{colour}"/>')


def lemon_tree(s, x, ground, k=1.0):
    s.add(f'<path d="M{x - 10 * k:.0f} {ground} L{x - 6 * k:.0f} {ground - 110 * k:.0f} H{x + 8 * k:.0f} '
          f'L{x + 12 * k:.0f} {ground} Z" fill="#7A5F47"/>')
    for _ in range(7):
        s.add(f'<circle cx="{x + s.rng.uniform(-70, 70) * k:.0f}" cy="{ground - s.rng.uniform(120, 210) * k:.0f}" '
              f'r="{s.rng.uniform(45, 70) * k:.0f}" fill="{s.rng.choice(["#6F8F45", "#7FA052", "#5F7F3D"])}"/>')
    for _ in range(16):
        cx, cy = x + s.rng.uniform(-85, 85) * k, ground - s.rng.uniform(100, 230) * k
        s.add(f'<ellipse cx="{cx:.0f}" cy="{cy:.0f}" rx="{11 * k:.0f}" ry="{8 * k:.0f}" fill="#F3CF45"/>')


# ---------------------------------------------------------------- scenes

def boat_dawn(s):
    sky(s, 640); sun(s, 1180, 600, 70)
    hills(s, 650, "#B7A9B0", 60)
    sea(s, 640, glint_x=1180)
    boat(s, 1240, 860, 1.3, trim="#C9785A")
    boat(s, 820, 740, 0.5, sail=True)


def cat_stairs(s):
    s.add(f'<rect width="{W}" height="{H}" fill="{s.linear([(0, "#F4DCCB", 1), (1, "#FBEFE4", 1)])}"/>')
    s.add('<rect x="1250" y="140" width="520" height="1000" fill="#F7EFE6"/>')
    s.add('<rect x="1390" y="380" width="170" height="300" rx="80" fill="#3E6FB0"/>')
    s.add('<rect x="1390" y="520" width="170" height="8" fill="#2E5C96"/>')
    stairs(s, 1240, 1000, 9, 60, 62, "#FDF8F2", "#E8D8C8")
    pot_plant(s, 1330, 690, 1.1, flowers="#D9506A")
    pot_plant(s, 1620, 690, 0.9, flowers="#F0A0B4", pot="#2A55C9")
    s.add(f'<path d="M450 1140 Q700 300 1240 140 H450 Z" fill="{s.linear([(0, "#F6C58F", 0.35), (1, "#F6C58F", 0)])}"/>')
    cat(s, 1230, 876, 1.0)


def coffee_window(s):
    sky(s, 640); sun(s, 980, 420, 50)
    sea(s, 640, glint_x=980)
    hills(s, 660, "#B9BFAE", 50)
    window_frame(s, 620, 200, 860, 640, "#F3E6D8", shutters=None)
    cup(s, 1160, 900)
    pot_plant(s, 1420, 880, 0.9, flowers="#F3CF45", pot="#E8D8C8")
    s.add('<rect x="820" y="872" width="160" height="18" rx="4" fill="#2A55C9" opacity="0.8"/>')
    s.add('<rect x="830" y="850" width="140" height="22" rx="4" fill="#C9785A"/>')


def lemon_grove(s):
    sky(s, 620); sun(s, 1480, 360, 60)
    hills(s, 640, "#C8C6A6", 70)
    s.add(f'<rect x="0" y="720" width="{W}" height="{H - 720}" fill="#D8C9A0"/>')
    for row, (ground, k) in enumerate(((760, 0.7), (880, 0.95), (1060, 1.3))):
        for i in range(5):
            lemon_tree(s, 560 + i * 300 + row * 90 + s.rng.uniform(-30, 30), ground, k)
    s.add('<path d="M1280 1040 h160 l-16 70 h-128 Z" fill="#B9875A"/>')
    for i in range(7):
        s.add(f'<ellipse cx="{1300 + i * 20}" cy="{1036 - (i % 2) * 10}" rx="16" ry="12" fill="#F3CF45"/>')


def day_cove(s):
    sky(s, 560); sun(s, 1500, 300, 55)
    sea(s, 560)
    s.add('<path d="M0 1200 L0 500 Q620 560 760 700 Q860 860 980 1200 Z" fill="#C9A47E"/>')
    s.add('<path d="M1800 1200 V480 Q1500 520 1380 700 Q1300 900 1240 1200 Z" fill="#B89170"/>')
    s.add(f'<path d="M900 1200 Q1100 960 1300 1200 Z" fill="{s.linear([(0, "#8ED3D0", 1), (1, "#4FB0B8", 1)])}"/>')
    s.add('<path d="M760 1200 Q900 1060 1000 1100 Q1120 1140 1260 1060 Q1300 1120 1280 1200 Z" fill="#F1DDB8"/>')
    village(s, 1420, 1760, 520, rows=1)
    boat(s, 1100, 820, 0.6, sail=True)


def day_harbour(s):
    sky(s, 600)
    hills(s, 610, s.m["hills"][0], 80)
    village(s, 560, 1720, 700, rows=3)
    s.add(f'<rect x="0" y="700" width="1800" height="30" fill="#D9CBB6"/>')
    sea(s, 730)
    colours = ["#2A55C9", "#C9785A", "#F3CF45", "#3F8F7A"]
    for i, x in enumerate((760, 1060, 1380)):
        boat(s, x, 880 + (i % 2) * 80, 0.9, trim=colours[i % 4])


def olive_hills(s):
    sky(s, 560); sun(s, 1450, 300, 50)
    hills(s, 600, s.m["hills"][0], 110)
    house(s, 1320, 600, 130, 80, s.m["wall"], roof="#C9785A")
    cypress(s, 1490, 610, 170, "#5E7448"); cypress(s, 1530, 610, 130, "#5E7448")
    hills(s, 800, s.m["hills"][1], 120, 1.3)
    for x, g, k in ((760, 860, 0.7), (1000, 900, 0.9), (1260, 960, 1.2), (1560, 900, 0.85)):
        olive_tree(s, x, g, k)
    hills(s, 1100, "#7E8F57", 60, 2.2)


def pergola_table(s):
    sky(s, 640)
    sea(s, 640, glint_x=1400)
    floor(s, 860, "#E9D9C4")
    table(s, 850, 800, 520)
    s.add('<path d="M980 800 q8 -80 24 -100 h20 q16 20 24 100 Z" fill="#A9C7D8" opacity="0.9"/>')
    s.add('<ellipse cx="1190" cy="790" rx="80" ry="18" fill="#F6F1EA"/>')
    for i, c in enumerate(("#F3CF45", "#D9506A", "#7FA052", "#F3A64B")):
        s.add(f'<circle cx="{1150 + i * 26}" cy="{772 - (i % 2) * 16}" r="20" fill="{c}"/>')
    for x in (560, 1640):
        s.add(f'<rect x="{x}" y="180" width="26" height="{H}" fill="#B68E66"/>')
    for y in (190, 240):
        s.add(f'<rect x="420" y="{y}" width="1380" height="22" fill="#A57D57"/>')
    for _ in range(40):
        x, y = s.rng.uniform(450, 1750), s.rng.uniform(170, 300)
        s.add(f'<ellipse cx="{x:.0f}" cy="{y:.0f}" rx="30" ry="16" fill="{s.rng.choice(["#7FA052", "#6F8F45", "#8FB060"])}"/>')
        if s.rng.random() < 0.2:
            s.add(f'<circle cx="{x:.0f}" cy="{y + 30:.0f}" r="10" fill="#6B3F6E"/>')


def day_terrace(s):
    sky(s, 620); sun(s, 1500, 320, 50)
    sea(s, 620)
    hills(s, 640, "#A9B892", 40)
    railing(s, 760)
    pot_plant(s, 1540, 770, 1.6, flowers="#D9506A")
    pot_plant(s, 760, 770, 1.0, flowers="#F0A0B4", pot="#2A55C9")
    s.add('<path d="M1080 770 v-140 h110 v140 M1080 700 h110" stroke="#3E6FB0" stroke-width="14" fill="none"/>')


def day_window(s):
    sky(s, 560); sun(s, 1300, 340, 50)
    sea(s, 560)
    village(s, 760, 1480, 780, rows=2)
    window_frame(s, 760, 220, 720, 620, "#F6EEE4", shutters="#3E6FB0")
    s.add('<rect x="760" y="840" width="720" height="60" rx="8" fill="#C9785A"/>')
    for i in range(9):
        s.add(f'<circle cx="{790 + i * 80}" cy="{830 - (i % 3) * 14}" r="24" fill="{["#D9506A", "#F3CF45", "#F0A0B4"][i % 3]}"/>')
        s.add(f'<ellipse cx="{810 + i * 80}" cy="{846}" rx="26" ry="12" fill="{s.m["leaf"]}"/>')


def harbour_dusk(s):
    sky(s, 620); sun(s, 1400, 590, 75)
    village(s, 520, 1740, 700, lit=True, rows=3)
    s.add('<rect x="0" y="700" width="1800" height="26" fill="#8E7886"/>')
    sea(s, 726, glint_x=1400)
    for x, k in ((800, 0.9), (1180, 1.1)):
        boat(s, x, 900, k, silhouette="#4A3F55", sail=(x == 800))
    for x in (640, 1000, 1560):
        lantern(s, x, 660, 0.5)


def olive_sunset(s):
    sky(s, 700); sun(s, 1250, 640, 110, glow=3.2)
    hills(s, 720, "#9B7F86", 90)
    hills(s, 880, "#7D6672", 80, 1.1)
    olive_tree(s, 1180, 1000, 2.0, colour="#4B4555", silhouette=True)
    hills(s, 1120, "#5E4F5E", 50, 2.0)


def terrace_lantern(s):
    sky(s, 640); sun(s, 1520, 620, 60)
    sea(s, 640, glint_x=1520)
    railing(s, 780, colour="#E6CDBB")
    table(s, 900, 820, 420, cloth="#F4E6D8", stripe="#C9785A")
    lantern(s, 1110, 760, 1.2)
    s.add('<path d="M980 820 q6 -60 18 -80 h14 q12 20 18 80 Z" fill="#A34F4F" opacity="0.85"/>')
    s.add('<path d="M1230 820 v-46 h40 v46 Z" fill="#F6F1EA"/>')


def window_candle(s):
    sky(s, 640); sun(s, 1100, 600, 60)
    sea(s, 640, glint_x=1100)
    hills(s, 650, "#8C6E7C", 60)
    window_frame(s, 640, 220, 800, 600, "#E8D2C2")
    s.add(f'<circle cx="1180" cy="740" r="200" fill="{s.radial([(0, "#FFD58A", 0.6), (1, "#FFD58A", 0)])}"/>')
    s.add('<rect x="1160" y="720" width="40" height="110" rx="6" fill="#FBF3E4"/>')
    s.add('<path d="M1180 720 q-16 -28 0 -56 q16 28 0 56 Z" fill="#FFC95C"/>')
    s.add('<ellipse cx="1180" cy="832" rx="60" ry="12" fill="#B89170"/>')
    s.add('<rect x="860" y="790" width="180" height="40" rx="6" fill="#6E5E6E"/>')


def lantern_lane(s):
    sky(s, 900, stars=True)
    moon(s, 1180, 280, 40)
    s.add('<path d="M0 1200 V250 L880 360 V1200 Z" fill="#9EA3BE"/>')
    s.add('<path d="M1800 1200 V260 L1420 340 V1200 Z" fill="#8D92AE"/>')
    s.add('<path d="M880 1200 L1040 700 H1280 L1420 1200 Z" fill="#6F7596"/>')
    stairs(s, 1000, 1120, 6, -8, 70, "#A8ACC6", "#7B819F")
    for x, y, k in ((900, 520, 0.9), (1400, 480, 1.0), (1100, 640, 0.6)):
        lantern(s, x, y, k)
    for x, y in ((560, 520), (700, 760), (1560, 560)):
        s.add(f'<rect x="{x}" y="{y}" width="44" height="70" rx="20" fill="#F6C979"/>')
    pot_plant(s, 1500, 1160, 1.1, flowers="#C77A9A", pot="#7B819F")


def moon_sea(s):
    sky(s, 700, stars=True)
    moon(s, 1260, 380, 80)
    hills(s, 700, "#39426A", 50)
    sea(s, 700, glint_x=1260)
    boat(s, 880, 900, 0.7, silhouette="#2B3358", sail=True)


def terrace_lights(s):
    sky(s, 640, stars=True)
    moon(s, 1540, 300, 34)
    sea(s, 640)
    railing(s, 780, colour="#9EA3BE")
    string_lights(s, 420, 1780, 220, 90, 11)
    table(s, 880, 820, 460, cloth="#C9CCE0", stripe="#2A55C9")
    lantern(s, 1110, 770, 0.8)
    for x in (960, 1260):
        s.add(f'<path d="M{x} 820 v-60 q16 -10 32 0 v60 Z" fill="#D9E2F5" opacity="0.8"/>')


def window_moon(s):
    sky(s, 700, stars=True)
    moon(s, 1080, 420, 70)
    hills(s, 700, "#39426A", 40)
    sea(s, 700, glint_x=1080)
    window_frame(s, 660, 220, 780, 620, "#A6ABC4", frame="#C9CCE0")
    pot_plant(s, 1360, 850, 1.0, pot="#6F7596")
    s.add('<rect x="780" y="800" width="70" height="50" rx="10" fill="#C9CCE0"/>')


PAINTERS = {
    "scene-morning-boat-dawn": boat_dawn, "scene-morning-cat-stairs": cat_stairs,
    "scene-morning-coffee-window": coffee_window, "scene-morning-lemon-grove": lemon_grove,
    "scene-day-cove": day_cove, "scene-day-harbour": day_harbour, "scene-day-olive-hills": olive_hills,
    "scene-day-pergola-table": pergola_table, "scene-day-terrace": day_terrace, "scene-day-window": day_window,
    "scene-evening-harbour-dusk": harbour_dusk, "scene-evening-olive-sunset": olive_sunset,
    "scene-evening-terrace-lantern": terrace_lantern, "scene-evening-window-candle": window_candle,
    "scene-night-lantern-lane": lantern_lane, "scene-night-moon-sea": moon_sea,
    "scene-night-terrace-lights": terrace_lights, "scene-night-window-moon": window_moon,
}


ENCODER = ROOT / "build" / "tools" / "scenes" / "scene_encode"


def encoder(*args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run([str(ENCODER), *args], check=True, capture_output=True, text=True, env=env).stdout


def jpeg_base(paper):
    """The colour to paint the paper with so that the JPEG's edge decodes as near to the
    paper as the codec allows (exactly, or one unit off in a channel)."""
    base, error = encoder("probe", "%06X" % paper).split()
    return int(base, 16), int(error)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    keep_svg = "--svg" in sys.argv
    out = Path(args[0]) if args else ROOT / "resources" / "scenes"
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for index, (name, slot, paper) in enumerate(SCENES):
            base, error = jpeg_base(paper)
            svg = Svg(name, slot, base, random.Random(1000 + index))
            PAINTERS[name](svg)
            svg_path = Path(tmp) / f"{name}.svg"
            svg_path.write_text(svg.text())
            if keep_svg:
                (out / f"{name}.svg").write_text(svg.text())
            png = Path(tmp) / f"{name}.png"
            subprocess.run(["rsvg-convert", "-w", str(W), "-h", str(H), "-b", hexrgb(base), "-o", str(png),
                            str(svg_path)], check=True)
            encoder("encode", str(png), str(out / f"{name}.jpg"))
            print(out / f"{name}.jpg", "paper", hexrgb(paper), "painted as", hexrgb(base), "edge error", error)


if __name__ == "__main__":
    main()
