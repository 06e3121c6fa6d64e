#!/usr/bin/python3
"""Derives the digit variants of the bundled faces.

Qt 6.4 text rendering cannot switch OpenType features on, so the figures that the display
face and the code field need are baked in: each derived file maps the ten digits straight
to the glyphs of one feature (lnum for lining figures, tnum for tabular ones) and carries a
family name of its own, so that Qt never mixes it up with the file it came from.

Run from this folder with the system Python (python3-fonttools):
    /usr/bin/python3 derive_fonts.py
"""

import sys
from pathlib import Path

from fontTools.ttLib import TTFont

HERE = Path(__file__).resolve().parent

# (source file, feature, new family, style, output file)
DERIVED = [
    ("CormorantGaramond-SemiBold.ttf", "lnum", "Cormorant Garamond Lining", "SemiBold",
     "CormorantGaramondLining-SemiBold.ttf"),
    ("Manrope-SemiBold.ttf", "tnum", "Manrope Tabular", "SemiBold",
     "ManropeTabular-SemiBold.ttf"),
]

DIGITS = "0123456789"


def single_substitutions(font, feature_tag):
    """Glyph-to-glyph map of every single substitution the feature applies (default script)."""
    gsub = font["GSUB"].table
    lookup_indices = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == feature_tag:
            lookup_indices.update(record.Feature.LookupListIndex)
    mapping = {}
    for index in sorted(lookup_indices):
        lookup = gsub.LookupList.Lookup[index]
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:  # extension: unwrap
                sub = sub.ExtSubTable
            if getattr(sub, "mapping", None):
                for src, dst in sub.mapping.items():
                    mapping.setdefault(src, dst)
    return mapping


def rename(font, family, style):
    full = f"{family} {style}"
    postscript = family.replace(" ", "") + "-" + style
    names = font["name"]
    # Legacy family (1) holds the whole name for a non-RIBBI style, as the source files do.
    for name_id, value in ((1, full), (2, "Regular"), (3, f"sayvo-derived;{postscript}"),
                           (4, full), (6, postscript), (16, family), (17, style)):
        names.removeNames(nameID=name_id)
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)
    # Preferred names for platforms that read the Windows table only.
    names.removeNames(nameID=21)
    names.removeNames(nameID=22)


def derive(source, feature, family, style, output):
    font = TTFont(HERE / source)
    substitutions = single_substitutions(font, feature)
    changed = 0
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for ch in DIGITS:
            glyph = table.cmap.get(ord(ch))
            if glyph is not None and glyph in substitutions:
                table.cmap[ord(ch)] = substitutions[glyph]
                changed += 1
    if changed == 0:
        sys.exit(f"{source}: the feature {feature} maps no digit")
    rename(font, family, style)
    font.save(HERE / output)
    print(f"{output}: {family} {style}, digits from {feature}")


def main():
    for entry in DERIVED:
        derive(*entry)


if __name__ == "__main__":
    main()
