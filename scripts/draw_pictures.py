#!/usr/bin/env python3
# Draws the pictures of the web clients into resources/ (logos, the office's tool and file
# icons, the 42 staff icons, the office background) and the start page's background tile and
# logo. Run by hand after a change; its output is committed. Needs python3-cairo, fonts-wqy-microhei and cjpeg (libjpeg-turbo-progs).
import colorsys
import math
import os
import subprocess
import sys

import cairo

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
FONT = "WenQuanYi Micro Hei"


def canvas(w, h):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    return s, cairo.Context(s)


def rounded(c, x, y, w, h, r):
    c.new_sub_path()
    c.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    c.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    c.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    c.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    c.close_path()


def text(c, t, x, y, size, rgb=(1, 1, 1), bold=True, center=True):
    c.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    c.set_font_size(size)
    e = c.text_extents(t)
    c.set_source_rgb(*rgb)
    c.move_to(x - (e.width / 2 + e.x_bearing if center else 0), y - (e.height / 2 + e.y_bearing))
    c.show_text(t)


def save(s, name):
    s.write_to_png(os.path.join(OUT, name))


def logo(name, h, mark="账", title="云帐务", rgb=(0.10, 0.68, 0.10), dark=(0.10, 0.45, 0.10)):
    w = h * (len(title) + 3) // 2
    s, c = canvas(w, h)
    rounded(c, 1, 1, h - 2, h - 2, h * 0.2)
    c.set_source_rgb(*rgb)
    c.fill()
    text(c, mark, h / 2, h / 2, h * 0.6)
    text(c, title, h + (w - h) / 2, h / 2, h * 0.45, dark)
    save(s, name)


def public_account():
    # The maker's public account: a card that tells where to find it.
    s, c = canvas(240, 240)
    rounded(c, 2, 2, 236, 236, 20)
    c.set_source_rgb(0.95, 0.98, 0.95)
    c.fill_preserve()
    c.set_source_rgb(0.10, 0.68, 0.10)
    c.set_line_width(4)
    c.stroke()
    text(c, "微信公众号", 120, 90, 30, (0.10, 0.45, 0.10))
    text(c, "搜索：云帐务", 120, 150, 24, (0.3, 0.3, 0.3), bold=False)
    save(s, "wx_gzh.png")


def icon(name, draw, size=48):
    s, c = canvas(size, size)
    c.scale(size / 48.0, size / 48.0)
    draw(c)
    save(s, name)


def gear(c):
    c.set_source_rgb(0.35, 0.40, 0.48)
    for i in range(8):
        a = i * math.pi / 4
        c.save()
        c.translate(24, 24)
        c.rotate(a)
        c.rectangle(-4, -22, 8, 10)
        c.restore()
        c.fill()
    c.arc(24, 24, 15, 0, 2 * math.pi)
    c.fill()
    c.set_source_rgb(1, 1, 1)
    c.arc(24, 24, 6, 0, 2 * math.pi)
    c.fill()


def cross(c):
    c.set_source_rgb(0.85, 0.2, 0.2)
    c.arc(24, 24, 20, 0, 2 * math.pi)
    c.fill()
    c.set_source_rgb(1, 1, 1)
    c.set_line_width(6)
    c.move_to(15, 15); c.line_to(33, 33)
    c.move_to(33, 15); c.line_to(15, 33)
    c.stroke()


def arrow_down(rgb, label=None):
    def draw(c):
        c.set_source_rgb(*rgb)
        c.arc(24, 24, 20, 0, 2 * math.pi)
        c.fill()
        c.set_source_rgb(1, 1, 1)
        if label:
            text(c, label, 24, 19, 14)
            c.move_to(14, 28); c.line_to(34, 28); c.line_to(24, 40)
        else:
            c.rectangle(20, 10, 8, 16)
            c.move_to(12, 24); c.line_to(36, 24); c.line_to(24, 38)
        c.fill()
    return draw


def folder(c):
    c.set_source_rgb(0.95, 0.75, 0.25)
    rounded(c, 3, 8, 18, 10, 3)
    c.fill()
    rounded(c, 3, 13, 42, 29, 4)
    c.fill()
    c.set_source_rgb(1.0, 0.85, 0.40)
    rounded(c, 3, 18, 42, 24, 4)
    c.fill()


def paper(rgb, label):
    def draw(c):
        c.move_to(9, 3); c.line_to(31, 3); c.line_to(41, 13); c.line_to(41, 45); c.line_to(9, 45)
        c.close_path()
        c.set_source_rgb(1, 1, 1)
        c.fill_preserve()
        c.set_source_rgb(0.6, 0.6, 0.6)
        c.set_line_width(1.5)
        c.stroke()
        c.move_to(31, 3); c.line_to(31, 13); c.line_to(41, 13)
        c.stroke()
        rounded(c, 4, 24, 40, 16, 3)
        c.set_source_rgb(*rgb)
        c.fill()
        text(c, label, 24, 32, 11 if len(label) > 3 else 12)
    return draw


def staff(n):
    # 42 staff faces: a head and shoulders on a background of its own hue.
    hue = (n * 0.137) % 1.0
    bg = colorsys.hsv_to_rgb(hue, 0.35, 0.95)
    fg = colorsys.hsv_to_rgb((hue + 0.5) % 1.0, 0.55, 0.55)
    hair = colorsys.hsv_to_rgb(0.08, 0.6, 0.15 + (n % 5) * 0.1)

    def draw(c):
        rounded(c, 0, 0, 48, 48, 8)
        c.set_source_rgb(*bg)
        c.fill()
        c.set_source_rgb(*fg)
        c.arc(24, 50, 18, math.pi, 2 * math.pi)
        c.fill()
        c.set_source_rgb(1.0, 0.87, 0.74)
        c.arc(24, 21, 10, 0, 2 * math.pi)
        c.fill()
        c.set_source_rgb(*hair)
        c.arc(24, 19, 10.5, math.pi * (1.0 + (n % 3) * 0.05), 2 * math.pi - (n % 3) * 0.15)
        c.fill()
        c.set_source_rgb(0.2, 0.2, 0.2)
        c.arc(20, 22, 1.3, 0, 2 * math.pi); c.fill()
        c.arc(28, 22, 1.3, 0, 2 * math.pi); c.fill()
    icon("emp_%d.png" % n, draw, 56)


def background():
    # The office's background picture (a soft gradient), written as JPEG through cjpeg.
    w, h = 640, 400
    s, c = canvas(w, h)
    g = cairo.LinearGradient(0, 0, w, h)
    g.add_color_stop_rgb(0, 0.85, 0.93, 0.98)
    g.add_color_stop_rgb(1, 0.93, 0.97, 0.90)
    c.set_source(g)
    c.paint()
    c.set_source_rgba(1, 1, 1, 0.35)
    for i in range(6):
        c.arc(80 + i * 110, 320 - (i % 2) * 160, 60 + i * 6, 0, 2 * math.pi)
        c.fill()
    save_jpeg(s, "img_bk_jpg.jpg", 85)


def start_tile():
    # The start page's background, tiled from the top left: a soft blue with rings that meet
    # across the tile's edges, so the tiles join without a seam.
    n = 96
    s, c = canvas(n, n)
    g = cairo.LinearGradient(0, 0, 0, n)
    g.add_color_stop_rgb(0, 0.62, 0.74, 0.86)
    g.add_color_stop_rgb(0.5, 0.66, 0.78, 0.89)
    g.add_color_stop_rgb(1, 0.62, 0.74, 0.86)
    c.set_source(g)
    c.paint()
    c.set_line_width(2)
    c.set_source_rgba(1, 1, 1, 0.22)
    for x, y in ((0, 0), (n, 0), (0, n), (n, n), (n / 2, n / 2)):
        for r in (14, 30):
            c.arc(x, y, r, 0, 2 * math.pi)
            c.stroke()
    save_jpeg(s, "start_bk.jpg", 90)


def start_logo():
    # The logo at the top of the start page, on white: the page shows through the white.
    h, w = 40, 150
    s, c = canvas(w, h)
    c.set_source_rgb(1, 1, 1)
    c.paint()
    rounded(c, 1, 1, h - 2, h - 2, h * 0.2)
    c.set_source_rgb(0.10, 0.68, 0.10)
    c.fill()
    text(c, "账", h / 2, h / 2, h * 0.6)
    text(c, "云办公", h + (w - h) / 2, h / 2, h * 0.5, (0.10, 0.45, 0.10))
    save_jpeg(s, "start_logo.jpg", 95)


def save_jpeg(s, name, quality):
    # A cairo picture written as JPEG through cjpeg (from a PPM of its pixels).
    s.flush()
    w, h = s.get_width(), s.get_height()
    data = bytes(s.get_data())
    stride = s.get_stride()
    ppm = bytearray(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        row = data[y * stride:y * stride + w * 4]
        for x in range(w):
            b, gg, r = row[4 * x], row[4 * x + 1], row[4 * x + 2]
            ppm += bytes((r, gg, b))
    jpg = subprocess.run(["cjpeg", "-quality", str(quality)], input=bytes(ppm), capture_output=True,
                         check=True).stdout
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(jpg)


def main():
    logo("web_logo.png", 40)
    logo("web_logo_m.png", 30)
    public_account()
    # The inventory pages under /jxc/wx/ read their pictures as "jxc_" resources: a logo of their
    # own, the public account as the accounting pages have it.
    for name, h in (("jxc_web_logo_png.png", 40), ("jxc_web_logo_m_png.png", 30)):
        logo(name, h, "货", "云进销存", (0.95, 0.55, 0.10), (0.70, 0.35, 0.05))
    with open(os.path.join(OUT, "wx_gzh.png"), "rb") as f, open(os.path.join(OUT, "jxc_wx_gzh_png.png"), "wb") as g:
        g.write(f.read())
    icon("set.png", gear)
    icon("del.png", cross)
    icon("download.png", arrow_down((0.15, 0.55, 0.85)))
    icon("down30.png", arrow_down((0.10, 0.60, 0.30), "考"))
    icon("down10.png", arrow_down((0.85, 0.50, 0.10), "业"))
    icon("folder.png", folder)
    for name, rgb, label in (("file_png", (0.2, 0.6, 0.3), "图片"), ("file_excel", (0.1, 0.5, 0.2), "XLS"),
                             ("file_word", (0.15, 0.35, 0.75), "DOC"), ("file_pdf", (0.8, 0.15, 0.15), "PDF"),
                             ("file_rar", (0.5, 0.3, 0.6), "ZIP"), ("file_mp4", (0.2, 0.2, 0.2), "视频"),
                             ("file_mp3", (0.9, 0.5, 0.1), "音乐"), ("file_txt", (0.45, 0.45, 0.45), "TXT"),
                             ("file", (0.6, 0.6, 0.6), "文件")):
        icon(name + ".png", paper(rgb, label))
    for n in range(1, 43):
        staff(n)
    background()
    start_tile()
    start_logo()


if __name__ == "__main__":
    main()
