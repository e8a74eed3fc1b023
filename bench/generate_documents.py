#!/usr/bin/env python3
"""Writes the benchmark's documents: icons/*.svg, real-icons/*.svg and pages/*.svg.

The icons mix what real icon sets use (paths, linear and radial gradients,
groups, strokes with caps and dashes, opacity, clip paths, transforms) on
transparent and opaque backgrounds. The pages are a large illustration
without filters, a page of text and a page of cards with blurs and drop
shadows. The real-size icons have the size spread and the simplicity of
installed icon themes: 16, 24, 32 (mostly one-colour symbolic glyphs), 48 and
64 px (flat coloured paths, a few with one gradient). Everything is seeded, so running this again rewrites the same files.
"""
import math
import pathlib
import random

HERE = pathlib.Path(__file__).resolve().parent
ICON_COUNT = 40
PALETTE = ["#2b6cb0", "#c53030", "#2f855a", "#d69e2e", "#6b46c1", "#dd6b20",
           "#319795", "#b83280", "#4a5568", "#1a202c", "#f6e05e", "#68d391"]


def svg(width, height, body, view=None):
    view = view or f"0 0 {width} {height}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="{view}">\n{body}</svg>\n')


def star(cx, cy, outer, inner, points):
    coords = []
    for k in range(2 * points):
        r = outer if k % 2 == 0 else inner
        t = math.pi * k / points - math.pi / 2
        coords.append(f"{cx + r * math.cos(t):.2f},{cy + r * math.sin(t):.2f}")
    return " ".join(coords)


def gear(cx, cy, outer, inner, teeth):
    parts = []
    for k in range(teeth * 4):
        r = outer if k % 4 in (1, 2) else inner
        t = 2 * math.pi * k / (teeth * 4)
        parts.append(f"{cx + r * math.cos(t):.2f} {cy + r * math.sin(t):.2f}")
    return "M" + " L".join(parts) + " Z"


def gradients(rng, a, b):
    return (f'<defs>\n'
            f'  <linearGradient id="lin" x1="0" y1="0" x2="0.3" y2="1">'
            f'<stop offset="0" stop-color="{a}"/><stop offset="1" stop-color="{b}"/></linearGradient>\n'
            f'  <radialGradient id="rad" cx="0.35" cy="0.3" r="0.8">'
            f'<stop offset="0" stop-color="#fff" stop-opacity="0.9"/>'
            f'<stop offset="0.4" stop-color="{a}"/><stop offset="1" stop-color="{b}"/></radialGradient>\n'
            f'  <linearGradient id="shine" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="#fff" stop-opacity="0.6"/>'
            f'<stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>\n'
            f'  <clipPath id="round"><circle cx="24" cy="24" r="{rng.randint(15, 20)}"/></clipPath>\n'
            f'</defs>\n')


def background(kind, color):
    return [
        f'<rect x="3" y="3" width="42" height="42" rx="9" fill="{color}"/>',
        '<circle cx="24" cy="24" r="21" fill="url(#lin)"/>',
        '<rect x="4" y="4" width="40" height="40" rx="6" fill="url(#rad)"/>',
        '<path d="M24 2 L43 13 L43 35 L24 46 L5 35 L5 13 Z" fill="url(#lin)" '
        'stroke="#1a202c" stroke-width="1.5" stroke-linejoin="round"/>',
        "",
    ][kind]


def glyph(kind, ink, accent):
    return [
        f'<path d="M14 25 l7 7 l14 -16" fill="none" stroke="{ink}" stroke-width="5" '
        'stroke-linecap="round" stroke-linejoin="round"/>',
        f'<polygon points="{star(24, 25, 15, 6.5, 5)}" fill="{ink}" stroke="{accent}" '
        'stroke-width="1.2" stroke-linejoin="round"/>',
        f'<path d="M24 38 C10 28 8 20 13 15 C17 11 22 13 24 17 C26 13 31 11 35 15 '
        f'C40 20 38 28 24 38 Z" fill="{ink}"/>',
        f'<path d="{gear(24, 24, 16, 12, 8)} M29 24 A5 5 0 1 0 19 24 A5 5 0 1 0 29 24 Z" '
        f'fill="{ink}" fill-rule="evenodd"/>',
        f'<g transform="translate(11 12)" fill="{ink}">'
        '<rect x="0" y="14" width="6" height="10" rx="1"/>'
        '<rect x="9" y="6" width="6" height="18" rx="1" opacity="0.8"/>'
        '<rect x="18" y="0" width="6" height="24" rx="1" opacity="0.6"/></g>',
        f'<circle cx="21" cy="21" r="9" fill="none" stroke="{ink}" stroke-width="4"/>'
        f'<path d="M28 28 L37 37" stroke="{ink}" stroke-width="6" stroke-linecap="round"/>',
        f'<path d="M14 8 H29 L36 15 V40 H14 Z" fill="#fff" stroke="{ink}" stroke-width="2" '
        'stroke-linejoin="round"/>'
        f'<path d="M29 8 V15 H36" fill="none" stroke="{ink}" stroke-width="2"/>'
        f'<path d="M18 22 H32 M18 27 H32 M18 32 H28" stroke="{accent}" stroke-width="2" '
        'stroke-dasharray="4 1.5"/>',
        f'<path d="M14 30 A7 7 0 0 1 16 17 A9 9 0 0 1 33 16 A7 7 0 0 1 34 30 Z" fill="{ink}"/>'
        f'<path d="M18 34 l-2 5 M25 34 l-2 5 M32 34 l-2 5" stroke="{accent}" '
        'stroke-width="2" stroke-linecap="round"/>',
    ][kind]


def icon(index, rng):
    a, b, ink, accent = rng.sample(PALETTE, 4)
    bg = index % 5
    if bg != 4:
        ink = "#fff" if bg != 3 else "#f7fafc"
    body = gradients(rng, a, b) + background(bg, a) + "\n"
    mark = glyph(index % 8, ink, accent)
    if index % 3 == 2:
        mark = f'<g transform="rotate({rng.choice([-15, 10, 20])} 24 24) scale(0.95)">{mark}</g>'
    if index % 4 == 1:
        mark = f'<g opacity="{rng.choice([0.6, 0.75, 0.85])}">{mark}</g>'
    body += mark + "\n"
    if index % 3 == 0:
        stripes = "".join(f'<path d="M{x} 0 l-20 48" stroke="{accent}" stroke-width="2" '
                          f'stroke-opacity="0.35"/>' for x in range(4, 72, 6))
        body += f'<g clip-path="url(#round)">{stripes}</g>\n'
    if index % 2 == 0 and bg != 4:
        body += '<ellipse cx="24" cy="13" rx="16" ry="8" fill="url(#shine)"/>\n'
    if index % 5 == 3:
        body += (f'<circle cx="38" cy="10" r="6" fill="{accent}" stroke="#fff" '
                 'stroke-width="2"/>\n')
    # Drawn on a 48-unit grid and sized as a 256 x 256 scalable icon, so
    # that a host proposing 64 or 256 is proposed that size back.
    return svg(256, 256, body, view="0 0 48 48")


REAL_ICON_COUNT = 160
# The sizes of a theme's icons, as often as a thumbnailer meets them.
REAL_SIZES = [16, 16, 16, 24, 24, 32, 32, 48, 48, 64, 64]


def symbolic(size, rng):
    """A one-colour glyph on a 16-unit grid, as symbolic icons are drawn."""
    ink = rng.choice(["#2e3436", "#222222", "#474747"])
    shapes = [
        'M2 3 h5 l1 1 h6 v9 h-12 Z',
        'M8 1 l2 5 h5 l-4 3 l2 6 l-5 -4 l-5 4 l2 -6 l-4 -3 h5 Z',
        'M3 2 h7 l3 3 v9 h-10 Z M5 7 h6 v1 h-6 Z M5 10 h6 v1 h-6 Z',
        'M8 2 a6 6 0 1 0 0.01 0 Z M8 4 a4 4 0 1 1 -0.01 0 Z',
        'M2 7 h12 v2 h-12 Z M7 2 h2 v12 h-2 Z',
        'M1 12 l4 -5 l3 3 l3 -4 l4 6 Z M11 3 a1.5 1.5 0 1 0 0.01 0 Z',
    ]
    body = f'<path d="{rng.choice(shapes)}" fill="{ink}" fill-rule="evenodd"/>\n'
    if rng.random() < 0.3:
        body += f'<rect x="{rng.randint(1, 9)}" y="13" width="5" height="2" rx="1" fill="{ink}" opacity="0.5"/>\n'
    return svg(size, size, body, view="0 0 16 16")


def flat(size, rng):
    """Flat coloured paths on a 48-unit grid, one gradient in about one of eight."""
    a, b, ink = rng.sample(PALETTE, 3)
    body = ""
    fill = a
    if rng.random() < 0.125:
        body += (f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
                 f'<stop offset="0" stop-color="{a}"/><stop offset="1" stop-color="{b}"/>'
                 '</linearGradient></defs>\n')
        fill = "url(#g)"
    body += rng.choice([
        f'<rect x="4" y="6" width="40" height="36" rx="4" fill="{fill}"/>\n',
        f'<circle cx="24" cy="24" r="20" fill="{fill}"/>\n',
        f'<path d="M4 10 h14 l4 4 h22 v26 h-40 Z" fill="{fill}"/>\n',
        f'<path d="M10 4 h20 l10 10 v30 h-30 Z" fill="{fill}"/>\n',
    ])
    body += rng.choice([
        f'<path d="M14 24 l7 7 l13 -14" fill="none" stroke="{ink}" stroke-width="4"/>\n',
        f'<path d="M16 16 h16 v16 h-16 Z" fill="{ink}"/>\n',
        f'<path d="M24 12 l10 18 h-20 Z" fill="{ink}"/>\n',
        f'<path d="M14 20 h20 v3 h-20 Z M14 27 h20 v3 h-20 Z M14 34 h12 v3 h-12 Z" fill="{ink}"/>\n',
    ])
    if rng.random() < 0.3:
        body += '<path d="M4 40 h40 v2 h-40 Z" fill="#000" opacity="0.2"/>\n'
    return svg(size, size, body, view="0 0 48 48")


def real_icon(rng):
    size = rng.choice(REAL_SIZES)
    return symbolic(size, rng) if size <= 32 and rng.random() < 0.7 else flat(size, rng)


def complex_page(rng):
    """An illustration of some 2,500 elements: a landscape with a town."""
    out = ['<defs>',
           '<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" '
           'stop-color="#1e3a8a"/><stop offset="0.6" stop-color="#f6ad55"/><stop offset="1" '
           'stop-color="#feebc8"/></linearGradient>',
           '<radialGradient id="sun"><stop offset="0" stop-color="#fffff0"/><stop offset="0.3" '
           'stop-color="#fbd38d"/><stop offset="1" stop-color="#fbd38d" stop-opacity="0"/>'
           '</radialGradient>',
           '<pattern id="field" width="16" height="16" patternUnits="userSpaceOnUse">'
           '<rect width="16" height="16" fill="#9ae6b4"/><path d="M0 16 L16 0" '
           'stroke="#48bb78" stroke-width="3"/></pattern>',
           '<clipPath id="lens"><circle cx="780" cy="260" r="150"/></clipPath>']
    for k in range(6):
        c1, c2 = rng.sample(PALETTE, 2)
        out.append(f'<linearGradient id="g{k}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" '
                   f'stop-color="{c1}"/><stop offset="1" stop-color="{c2}"/></linearGradient>')
    out.append('</defs>')
    out.append('<rect width="1024" height="1024" fill="url(#sky)"/>')
    out.append('<circle cx="780" cy="260" r="220" fill="url(#sun)"/>')
    for layer in range(6):
        base = 520 + layer * 40
        pts = [f"0,{base}"]
        for x in range(0, 1025, 32):
            pts.append(f"{x},{base - rng.randint(20, 160 - layer * 20)}")
        pts.append(f"1024,{base + 500} 0,{base + 500}")
        out.append(f'<polygon points="{" ".join(pts)}" fill="url(#g{layer})" '
                   f'fill-opacity="{0.5 + layer * 0.1:.1f}"/>')
    out.append('<rect y="760" width="1024" height="264" fill="url(#field)"/>')
    for _ in range(120):
        x, w, h = rng.randint(0, 1000), rng.randint(16, 48), rng.randint(40, 220)
        color = rng.choice(PALETTE)
        windows = "".join(
            f'<rect x="{x + 3 + 7 * i}" y="{760 - h + 6 + 10 * j}" width="4" height="6" '
            f'fill="#fefcbf" fill-opacity="{rng.choice([0.3, 0.9])}"/>'
            for i in range(max(1, (w - 4) // 7)) for j in range(0, h // 10 - 1, 2))
        out.append(f'<g><rect x="{x}" y="{760 - h}" width="{w}" height="{h}" fill="{color}" '
                   f'stroke="#1a202c" stroke-width="1"/>{windows}</g>')
    for _ in range(10):
        y = rng.randint(780, 1000)
        out.append(f'<path d="M-10 {y} C300 {y - 60} 700 {y + 60} 1034 {y - 20}" fill="none" '
                   f'stroke="#4a5568" stroke-width="{rng.randint(6, 14)}"/>')
        out.append(f'<path d="M-10 {y} C300 {y - 60} 700 {y + 60} 1034 {y - 20}" fill="none" '
                   'stroke="#fff" stroke-width="1.5" stroke-dasharray="12 8"/>')
    for _ in range(90):
        x, y, s = rng.randint(0, 1024), rng.randint(790, 1020), rng.uniform(0.6, 1.6)
        out.append(f'<g transform="translate({x} {y}) scale({s:.2f})"><rect x="-2" y="-4" '
                   'width="4" height="14" fill="#744210"/><polygon points="0,-30 -12,-2 12,-2" '
                   'fill="#276749"/><circle cx="0" cy="-20" r="7" fill="#38a169" '
                   'fill-opacity="0.8"/></g>')
    for _ in range(14):
        x, y = rng.randint(-50, 1000), rng.randint(40, 400)
        puffs = "".join(f'<ellipse cx="{x + dx}" cy="{y + rng.randint(-12, 12)}" '
                        f'rx="{rng.randint(30, 60)}" ry="{rng.randint(14, 26)}"/>'
                        for dx in range(0, 160, 32))
        out.append(f'<g fill="#fff" opacity="{rng.uniform(0.4, 0.85):.2f}">{puffs}</g>')
    rays = "".join(f'<path d="M780 260 L{780 + 300 * math.cos(t):.1f} '
                   f'{260 + 300 * math.sin(t):.1f}" stroke="#fffff0" stroke-width="3" '
                   'stroke-opacity="0.4"/>'
                   for t in (2 * math.pi * k / 48 for k in range(48)))
    out.append(f'<g clip-path="url(#lens)">{rays}</g>')
    return svg(1024, 1024, "\n".join(out) + "\n")


WORDS = ("the media center decodes every picture it shows a thumbnail for and each of "
         "them passes through the add-on which renders vector artwork into pixels at "
         "whatever size the screen asks for while keeping text sharp and colours true").split()


def text_page(rng):
    """A page of headings and paragraphs in two families, with styled runs."""
    out = ['<rect width="1024" height="1024" fill="#fdf6e3"/>',
           '<text x="64" y="100" font-family="DejaVu Serif, serif" font-size="48" '
           'font-weight="bold" fill="#073642">Rendering text in pictures</text>']
    y = 160
    for paragraph in range(4):
        out.append(f'<text x="64" y="{y}" font-family="DejaVu Sans, sans-serif" '
                   f'font-size="26" fill="#268bd2">Section {paragraph + 1}</text>')
        y += 40
        for _ in range(6):
            words = [rng.choice(WORDS) for _ in range(12)]
            words[3] = f'<tspan font-style="italic" fill="#cb4b16">{words[3]}</tspan>'
            words[8] = f'<tspan font-weight="bold">{words[8]}</tspan>'
            out.append(f'<text x="64" y="{y}" font-family="DejaVu Sans, sans-serif" '
                       f'font-size="20" fill="#586e75">{" ".join(words)}</text>')
            y += 26
        y += 12
    return svg(1024, 1024, "\n".join(out) + "\n")


def filter_page(rng):
    """Cards with drop shadows over a blurred backdrop."""
    out = ['<defs>',
           '<filter id="shadow" x="-20%" y="-20%" width="140%" height="140%">'
           '<feGaussianBlur in="SourceAlpha" stdDeviation="12"/>'
           '<feOffset dx="8" dy="12" result="offset"/>'
           '<feFlood flood-color="#1a202c" flood-opacity="0.45"/>'
           '<feComposite in2="offset" operator="in"/>'
           '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>',
           '<filter id="blur" x="-10%" y="-10%" width="120%" height="120%">'
           '<feGaussianBlur stdDeviation="40"/></filter>',
           '</defs>',
           '<rect width="1024" height="1024" fill="#edf2f7"/>',
           '<g filter="url(#blur)">']
    for _ in range(8):
        out.append(f'<circle cx="{rng.randint(100, 924)}" cy="{rng.randint(100, 924)}" '
                   f'r="{rng.randint(90, 200)}" fill="{rng.choice(PALETTE)}" opacity="0.7"/>')
    out.append('</g>')
    for row in range(3):
        for col in range(3):
            x, y = 72 + col * 304, 72 + row * 304
            out.append(f'<g filter="url(#shadow)"><rect x="{x}" y="{y}" width="248" '
                       f'height="248" rx="20" fill="#fff"/><circle cx="{x + 124}" '
                       f'cy="{y + 110}" r="60" fill="{rng.choice(PALETTE)}"/><rect x="{x + 40}" '
                       f'y="{y + 196}" width="168" height="16" rx="8" fill="#a0aec0"/></g>')
    return svg(1024, 1024, "\n".join(out) + "\n")


def main():
    rng = random.Random(2024)
    for index in range(ICON_COUNT):
        (HERE / "icons" / f"icon-{index:02d}.svg").write_text(icon(index, rng))
    real_rng = random.Random(16)
    real = HERE / "real-icons"
    real.mkdir(exist_ok=True)
    for index in range(REAL_ICON_COUNT):
        (real / f"real-{index:03d}.svg").write_text(real_icon(real_rng))
    pages = HERE / "pages"
    (pages / "complex.svg").write_text(complex_page(rng))
    (pages / "text.svg").write_text(text_page(rng))
    (pages / "filter.svg").write_text(filter_page(rng))
    (pages / "flat.svg").write_text(svg(4096, 4096, '<rect width="4096" height="4096" '
                                         'fill="#3a7d5c"/>\n'))


if __name__ == "__main__":
    main()
