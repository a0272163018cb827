#!/usr/bin/env python3
"""Generates assets/dict/polyphones.txt, the editor's table of polyphonic characters.

The keys and their order are fixed below, and so are the readings of the characters whose
order matters most to users. The readings of every other key come from Unicode's Unihan
database (Debian package unicode-data, Unihan_Readings.txt): kXHC1983 first, then
kHanyuPinyin and kMandarin while fewer than two readings are known, then kTGHZ2013 and
kHanyuPinlu, and for the few characters Unihan gives one reading only, that reading in the
neutral tone (the light syllable of words such as 玻璃 and 琵琶). The customary reading (the
first kMandarin value) goes first; at most six. Readings are written as the editor's
reading marks take them: lower-case letters, u-umlaut as v, a tone digit 1-4, 5 for the
neutral tone.

Runs offline; the app only reads the generated file.

    python3 tools/polyphone-table/generate.py [path/to/Unihan_Readings.txt(.bz2)]
"""

import bz2
import pathlib
import sys
import unicodedata

KEYS = """
一丁万与且丧个中为丽么乐乘乜乾了予于亟亲什仅仆仇仔仡令任会传伧伯估伺似伽佃体佛作佣佴侗供侧侯便俛俞俟俩倒倔倘倥假偈偻僮儿
兀六兴兹冒冠冯冲凉几分切划创刨别刷券刹刺削剡剥剿劈劲勒勾化匙区华卒单卜占卡卷压厦参叉发句叨只召可台叶号吁各同吐吓吗吡否吧
吭吱吵呀呆呐呔呕呗员呛呢呱呲呷咀咋和咔咖咧咯咱咳咽哄哇哈哎哑哕哗哟哩哪哼唉唠啁啜啦啵喁喋喏喔喝喳喷喽嗄嗌嗑嗒嗳嗻嘀嘎嘏嘘
嘚嘞嘬嘲嘿噌噱嚓嚷嚼囊囤圈圜圩地场圻坊坏坷坻垌垛埋埔埤堆堡塞壳处大夫夯夹奇契奓奔奘好妻委姥娆娜婼媛孛孱宁宿将尉少尺尽尾尿
屏属屯峒峙峤崴差巷帖帱幢干并应度廑弄弹强当彷待徕得徵徼忒忪怂怼恫恶悄悝惝慊戆戏戗扁扇扎扒打扛扫把折抡抢抹担拆拉拓拗拚拧择
括拶拽挑挝挟挡挣挨挲捋捎据掊排掖掴掸提揣揲搁搂摩撇撒撩撮擂擞攒教散敦数斗於旋晃晕晟暴曝曲更曾服朝期术朴杆杈杉杻枞枸柏柚柜
柞查栅栎栖栝校核桄框桔桧梃棱椎椹楂楷槛槟模横欸欹歙正殖殷毂氏氐氓汗沈沉沌沓没沤沮沲泊泌泡泥泷洗浅浆浍济浒浚涡涨淋混渐渑湫
溜溱溺漂漯潦澄澎澹瀑炅炮炸烊烙焘焯煞熏熟熨熬燎燕爪父片牟犍猫率王玟玢珲琶璃瓦甚甯町畜番疟疸症瘅瘛瘥瘩瘪癞百的监盖盛相省眄
看眙眯着瞇瞿矜矫石砉砌研硌碌碴磅磨禁禅种秘秤称稍稽空窨笮笼答筠簸粘粢粥糁糊糜糸系累綮繁繇红纤纥约纪纶纹绉结给络绨绩绰绷综
绿缉缏缝缥缩缪缯缴罗罢翘翟耙耶肋肖肚背胖胜胲胳脉脊脏脚脯腊腌膀膈膏臂臊臭舍色节芥芫芯芾苔苕苣苫苹茄茈茜荑荠荥荨荫荷莎莘莞
莨莩莫莳菀菌菟菲落葑著葚葛蒙蒡蓝蓼蔓蔚蕃蕻薄藉藏虹虺虾蚂蚌蛄蛇蛤蛸蜇蜚蜡蝤蠡血行衣衩衰裂裎裨裳裼褚褪要覃见观觉觑角觜解訾
论识诘语说诶谁调谩谷豁貉贲贴贾赚趄趟趵跄跑跞踉踏蹊蹲蹴蹶车轧转轲轴载辟过还迤迫通逮遂遗那邪郇郎都酊酢采重量钉钌钐钢钥钻钿
铅铍铛铣铤铫铮铺锏锔镏镐镗镝镡镦镪长间闶闷阏阙阽阿陂陆降隗难雀雨露靓鞅鞘顷颈颉颌颏颤食饧饮馇馏馕驮骀骠骨鬲鲑鲜鹄鹘麇默黾
齐龟嗯呃哦啊
""".replace("\n", "")

# Characters whose readings are given in menu order rather than taken from Unihan.
FIXED = {
    "中": ["zhong1", "zhong4"],
    "了": ["le5", "liao3", "liao4"],
    "行": ["hang2", "xing2"],
    "长": ["chang2", "zhang3"],
    "重": ["chong2", "zhong4"],
    "得": ["de2", "de5", "dei3"],
    "的": ["de5", "di2", "di4"],
    "地": ["di4", "de5"],
    "还": ["hai2", "huan2"],
    "为": ["wei2", "wei4"],
    "乐": ["le4", "yue4"],
    "绿": ["lv4", "lu4"],
    "么": ["me5", "ma5", "mo2", "yao1"],
    "叉": ["cha1", "cha2", "cha3", "cha4"],
    "和": ["he2", "he4", "hu2", "huo2", "huo4"],
    "哪": ["na3", "na5", "ne2", "nei3"],
    "差": ["cha4", "cha1", "chai1", "ci1"],
    "恶": ["e4", "e3", "wu1", "wu4"],
    "拉": ["la1", "la2", "la3", "la4"],
    "朴": ["piao2", "po1", "po4", "pu3"],
    "欸": ["ei1", "ei2", "ei4", "ei3"],
    "着": ["zhe5", "zhao1", "zhao2", "zhuo2"],
    "落": ["la4", "lao4", "luo1", "luo4"],
    "诶": ["ei1", "ei2", "ei3", "ei4"],
    "嗯": ["en4", "en2", "en3", "eng2", "eng3", "eng4"],
    "哦": ["o1", "o2", "e2", "o4"],
    "啊": ["a1", "a2", "a3", "a4", "a5"],
}

SOURCES = ("kXHC1983", "kHanyuPinyin", "kMandarin", "kTGHZ2013", "kHanyuPinlu")
TONE_MARKS = {"\u0304": "1", "\u0301": "2", "\u030c": "3", "\u0300": "4"}
DEFAULT_SOURCE = "/usr/share/unicode/Unihan_Readings.txt.bz2"
OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "assets" / "dict" / "polyphones.txt"


def marker_form(syllable):
    """zhōng -> zhong1, lǘ -> lv2, de -> de5; None for anything else."""
    tone = "5"
    letters = []
    for ch in unicodedata.normalize("NFD", syllable.strip().lower()):
        if ch in TONE_MARKS:
            tone = TONE_MARKS[ch]
        elif ch == "\u0308":  # diaeresis: u-umlaut
            if letters and letters[-1] == "u":
                letters[-1] = "v"
        elif ch == "\u0302":  # circumflex: e-circumflex is written e
            pass
        elif "a" <= ch <= "z":
            letters.append(ch)
        else:
            return None
    return "".join(letters) + tone if letters else None


def read_unihan(path):
    opener = bz2.open if path.endswith(".bz2") else open
    fields = {}
    with opener(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in SOURCES:
                fields.setdefault(chr(int(code[2:], 16)), {})[field] = value
    return fields


def syllables(field, value):
    if field == "kMandarin":
        return value.split()
    if field == "kHanyuPinlu":  # "zhōng(4875) zhòng(66)"
        return [entry.split("(", 1)[0] for entry in value.split()]
    out = []
    for entry in value.split():  # "1494.100:zhōng" or "10028.100:zhōng,zhòng"
        out.extend(entry.split(":", 1)[1].split(","))
    return out


def readings_of(entry):
    found = []

    def add(field):
        for s in syllables(field, entry.get(field, "")):
            r = marker_form(s)
            if r and r not in found:
                found.append(r)

    add("kXHC1983")
    if len(found) < 2:
        add("kHanyuPinyin")
    for field in SOURCES[2:]:
        if len(found) < 2:
            add(field)
    if len(found) == 1 and not found[0].endswith("5"):
        found.append(found[0][:-1] + "5")
    customary = [r for r in map(marker_form, entry.get("kMandarin", "").split()[:1]) if r]
    if customary:
        if customary[0] in found:
            found.remove(customary[0])
        found.insert(0, customary[0])
    return found[:6]


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_SOURCE
    unihan = read_unihan(source)
    assert len(KEYS) == 786 and len(set(KEYS)) == 786, "the key list changed"
    lines = [
        "# Polyphonic characters and their readings, in menu order: key TAB readings.",
        "# Generated by tools/polyphone-table/generate.py from Unicode's Unihan database",
        "# (kXHC1983, kHanyuPinyin, kMandarin, kTGHZ2013, kHanyuPinlu); do not edit by hand.",
    ]
    short = []
    for key in KEYS:
        readings = FIXED.get(key) or readings_of(unihan.get(key, {}))
        if len(readings) < 2:
            short.append(key)
        lines.append(key + "\t" + " ".join(readings))
    if short:
        sys.exit("fewer than two readings for: " + "".join(short))
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"wrote {OUTPUT} ({len(KEYS)} keys)")


if __name__ == "__main__":
    main()
