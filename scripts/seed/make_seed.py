#!/usr/bin/env python3
# Writes the seed texts and the three book templates under resources/ from charts.py and
# statements.py. Run from the repository root: python3 scripts/seed/make_seed.py
# Files are written in code page 936 with CR LF line ends (git keeps them as UTF-8; see
# .gitattributes). The script checks that every first-level account of each chart feeds its
# balance sheet exactly once.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charts  # noqa: E402
import statements as st  # noqa: E402

OUT = 'resources'
FULL_SEP = '－'
SUBJECT_FIELDS = ['I_KMNO', 'I_KMNAME', 'I_KM', 'I_MX', 'I_JD', 'I_ZB', 'I_BLWB', 'I_WB',
                  'I_BLWL', 'I_BLMODE', 'I_BLNUM', 'I_UNIT', 'I_BLZC', 'I_BLDEPT', 'I_BLPROJ',
                  'I_BLEMP', 'I_BLSYS', 'I_HI', 'I_LO', 'I_USED']
GRADES = [4, 2, 2, 2, 2, 2]
PARTNER_NAMES = ('应收账款', '预付账款', '应付账款', '预收账款', '应收票据', '应付票据')
MULTI_COLUMN = ('生产成本', '制造费用', '销售费用', '管理费用', '财务费用', '应交增值税',
                '研发支出', '业务活动成本')
CASH_CLASS_NAMES = ('库存现金', '现金', '银行存款', '其他货币资金')


def write(name, lines):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(''.join(l + '\r\n' for l in lines).encode('cp936'))


# ---- Charts ----

def parse_chart(text, class_sides):
    rows, by_code = [], {}
    for line in text.strip().splitlines():
        parts = line.split()
        code, name = parts[0], parts[1]
        side = parts[2] if len(parts) > 2 else None
        parent = next((by_code[code[:n]] for n in range(len(code) - 1, 3, -1)
                       if code[:n] in by_code), None)
        if len(code) > 4:
            assert parent is not None, code
        if side is None:
            side = parent['side'] if parent else class_sides[code[0]]
        assert side in ('借', '贷'), code
        row = {'code': code, 'name': name, 'side': side, 'parent': parent, 'children': 0}
        if parent:
            parent['children'] += 1
        rows.append(row)
        by_code[code] = row
    return rows


def full_name(row):
    names = []
    while row:
        names.append(row['name'])
        row = row['parent']
    return FULL_SEP.join(reversed(names))


def top(row):
    while row['parent']:
        row = row['parent']
    return row


def subject_values(row):
    detail = row['children'] == 0
    first = top(row)
    cash = first['name'] in CASH_CLASS_NAMES
    multi = any(n in MULTI_COLUMN for n in full_name(row).split(FULL_SEP))
    v = {f: '' for f in SUBJECT_FIELDS}
    v.update({
        'I_KMNO': row['code'], 'I_KMNAME': row['name'], 'I_KM': full_name(row) if detail else '',
        'I_MX': '1' if detail else '0', 'I_JD': row['side'], 'I_ZB': '多栏' if multi else '三栏',
        'I_BLWB': '0', 'I_BLWL': '1' if first['name'] in PARTNER_NAMES else '0',
        'I_BLMODE': '0', 'I_BLNUM': '0', 'I_BLZC': '1' if cash else '0', 'I_BLDEPT': '0',
        'I_BLPROJ': '0', 'I_BLEMP': '0', 'I_BLSYS': '0', 'I_USED': '0',
    })
    return v


def chart_lines(rows, fields, with_grades):
    lines = ['G=' + '\t'.join(str(g) for g in GRADES)] if with_grades else []
    lines.append('F=' + '\t'.join(fields))
    for r in rows:
        v = subject_values(r)
        lines.append('V=' + '\t'.join(v[f] for f in fields))
    return lines


def flow_lines(names, with_opening):
    fields = ['I_NO', 'I_NAME'] + (['I_BG'] if with_opening else [])
    lines = ['F=' + '\t'.join(fields)]
    for i, n in enumerate(names, 1):
        lines.append('V=' + '\t'.join([str(i), n] + (['0'] if with_opening else [])))
    return lines


# ---- Report formats ----

# The page every statement prints on: portrait A4, its grid 10 mm in from the left and as far
# from the right at the most. Money columns made in the designer get 2 mm digit columns, as the
# ledgers have, so that a statement's figure columns hold amounts up to 999,999,999.99.
PAGE_WIDTH, PAGE_HEIGHT, MARGIN = 2100, 2970, 100
GRID_STYLE = ('Cl=14600381\tSz=3\tNptE=0\tNptL=0\tNptV=0\tGrid_DotColor=1442047\t'
              'Grid_TColor=15990784\tGrid_Width=20\tOrd=0\t')
UNIT_CELL = 'calc="编制单位："+"<单位>"\tSt=1'
# The heading says what the statement is for: a balance at the period's end (<月末>: "2024 年
# 1 月 31 日") or the movements of the period (<期间>), centred over the whole sheet; the money
# unit stands at the right.
AT_PERIOD_END, FOR_PERIOD = '<月末>', '<期间>'
MONEY_UNIT = '单位：元'
MONEY = '\tAl=2\tDot=2\tComma=1'


def col(i):
    s = ''
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


class Sheet:
    """One grid: title rows 1-2 outside the table, captions in row 3, lines from row 4."""

    def __init__(self, title, captions, widths, when=FOR_PERIOD):
        self.title, self.captions, self.widths, self.when = title, captions, widths, when
        self.cells = []  # (col, row, pairs)
        self.rows = 3

    def cell(self, c, r, pairs):
        self.cells.append((c, r, pairs))
        self.rows = max(self.rows, r)

    def text(self):
        w = ''.join('%d,' % x for x in self.widths)
        # The whole grid lies on its page, a margin clear of each edge.
        assert MARGIN + sum(self.widths) <= PAGE_WIDTH - MARGIN, (self.title, self.widths)
        assert MARGIN + 80 + (self.rows - 1) * 60 <= PAGE_HEIGHT - MARGIN, (self.title, self.rows)
        lines = ['Width=%d' % PAGE_WIDTH, 'Height=%d' % PAGE_HEIGHT, 'NewPage',
                 'Grid=L=%d\tT=%d\tW=%s\tNoop=2\tNoopB=0\tI_C=%d\tI_R=%d\tI_H=60\tI_T_H=80\t%s'
                 % (MARGIN, MARGIN, w, len(self.widths), self.rows, GRID_STYLE),
                 'A1=txt=%s\tHead=1\tSz=16\tFsB=1' % self.title,
                 'A2=' + UNIT_CELL,
                 'B2=calc="%s"\tHead=1' % self.when,
                 '%s2=txt=%s\tAl=2' % (col(len(self.widths) - 1), MONEY_UNIT)]
        for c, cap in enumerate(self.captions):
            lines.append('%s3=txt=%s\tAl=1\tFsB=1' % (col(c), cap))
        for c, r, pairs in self.cells:
            lines.append('%s%d=%s' % (col(c), r, pairs))
        return lines


def ref(code, item):
    return '"%s.%s"' % (code, item)


def terms_formula(terms, item):
    out = ''
    for t in terms:
        sign, code = ('-', t[1:]) if t.startswith('-') else ('+', t)
        out += ('' if not out and sign == '+' else sign) + ref(code, item)
    return out


def sum_formula(ids, where, column):
    out = ''
    for i in ids:
        sign, key = ('-', i[1:]) if i.startswith('-') else ('+', i)
        out += ('' if not out and sign == '+' else sign) + '%s%d' % (column, where[key])
    return out


def place(lines, first_row, caption_col, no_col, value_cols, formula, numbering):
    """Puts statement lines into a sheet: formula(spec, k) gives column k's formula."""
    where, cells = {}, []
    for n, (caption, key, spec) in enumerate(lines):
        r = first_row + n
        if key:
            where[key] = r
        cells.append((caption_col, r, 'txt=' + caption))
        if spec is None:
            continue
        numbering[0] += 1
        cells.append((no_col, r, 'txt=%d\tAl=1' % numbering[0]))
        for k, c in enumerate(value_cols):
            if isinstance(spec, tuple):
                f = sum_formula(spec[1], where, col(c))
            else:
                f = formula(spec, k)
            cells.append((c, r, 'calc=' + f + MONEY))
    return cells


def balance_sheet(assets, liabilities, title='资产负债表', right_caption='负债和所有者权益'):
    # Two halves of 95 mm: a caption of ten characters at 10 points, the line number, and two
    # amounts with separators.
    s = Sheet(title, ['资产', '行次', '期末余额', '年初余额', right_caption, '行次', '期末余额',
                      '年初余额'], [400, 80, 235, 235, 400, 80, 235, 235], AT_PERIOD_END)
    items = ['期末余额', '年初数']
    numbering = [0]
    for c, r, p in place(assets, 4, 0, 1, [2, 3], lambda t, k: terms_formula(t, items[k]),
                         numbering):
        s.cell(c, r, p)
    for c, r, p in place(liabilities, 4, 4, 5, [6, 7], lambda t, k: terms_formula(t, items[k]),
                         numbering):
        s.cell(c, r, p)
    return s.text()


def movement(terms, year):
    out = ''
    for sign, code, side in terms:
        item = ('期末' if year else '本期') + ('贷方' if side == 'C' else '借方')
        out += ('' if not out and sign == '+' else sign) + ref(code, item)
    return out


def income_statement(lines, title, year_only=False):
    caps = ['项目', '行次', '本年累计金额'] + ([] if year_only else ['本期金额'])
    s = Sheet(title, caps, [700, 100, 360] + ([] if year_only else [360]))
    cols = [2] if year_only else [2, 3]
    for c, r, p in place(lines, 4, 0, 1, cols, lambda t, k: movement(t, k == 0), [0]):
        s.cell(c, r, p)
    return s.text()


def flow_statement(names, sections, cash_codes, extra=None, title='现金流量表'):
    lines = []
    nets = []
    for n, (part, ins, outs) in enumerate(sections):
        lines.append(('%s、%s产生的现金流量：' % ('一二三'[n], part), None, None))
        for i in ins:
            lines.append((names[i - 1], 'f%d' % i, [i]))
        for i in outs:
            lines.append((names[i - 1], 'f%d' % i, [i]))
        net = 'net%d' % n
        lines.append(('%s产生的现金流量净额' % part, net,
                      ('sum', ['f%d' % i for i in ins] + ['-f%d' % i for i in outs])))
        nets.append(net)
    if extra:
        lines.append(('四、' + names[extra - 1], 'f%d' % extra, [extra]))
        nets.append('f%d' % extra)
    lines.append(('%s、现金净增加额' % ('五' if extra else '四'), 'inc', ('sum', nets)))
    lines.append(('加：期初现金余额', 'open', ('open', cash_codes)))
    lines.append(('%s、期末现金余额' % ('六' if extra else '五'), 'close',
                  ('sum', ['inc', 'open'])))
    s = Sheet(title, ['项目', '行次', '本年累计金额', '本期金额'], [760, 100, 360, 360])

    def formula(spec, k):
        if isinstance(spec, tuple):  # opening cash: the year's or the period's opening
            return terms_formula(spec[1], '年初数' if k == 0 else '期初余额')
        return '+'.join('"%d.现金流量%s"' % (i, '.本年' if k == 0 else '') for i in spec)

    fixed = [(c, k, (x if not (isinstance(x, tuple) and x[0] == 'open') else list(x)))
             for c, k, x in lines]
    cells = []
    where = {}
    for n, (caption, key, spec) in enumerate(lines):
        r = 4 + n
        if key:
            where[key] = r
        cells.append((0, r, 'txt=' + caption))
        if spec is None:
            continue
        cells.append((1, r, 'txt=%d\tAl=1' % (len([x for x in cells if x[0] == 1]) + 1)))
        for k, c in enumerate([2, 3]):
            if isinstance(spec, tuple) and spec[0] == 'sum':
                f = sum_formula(spec[1], where, col(c))
            else:
                f = formula(spec, k)
            cells.append((c, r, 'calc=' + f + MONEY))
    del fixed
    for c, r, p in cells:
        s.cell(c, r, p)
    return s.text()


def analysis_sheet(current_assets, current_liabilities, all_assets, all_liabilities,
                   inventory, revenue, cost, net_profit):
    """Key ratios from closing balances and the year's movements."""
    s = Sheet('财务分析表', ['指标', '计算公式', '数值'], [460, 700, 300])
    rows = [
        ('流动资产', '', terms_formula(current_assets, '期末余额')),
        ('流动负债', '', terms_formula(current_liabilities, '期末余额')),
        ('资产总额', '', terms_formula(all_assets, '期末余额')),
        ('负债总额', '', terms_formula(all_liabilities, '期末余额')),
        ('存货', '', terms_formula(inventory, '期末余额')),
        ('营业收入', '本年累计', movement(revenue, True)),
        ('营业成本', '本年累计', movement(cost, True)),
        ('净利润', '本年累计', movement(net_profit, True)),
        ('流动比率', '流动资产÷流动负债', 'C4/C5'),
        ('速动比率', '（流动资产－存货）÷流动负债', '(C4-C8)/C5'),
        ('资产负债率', '负债总额÷资产总额', 'C7/C6'),
        ('销售毛利率', '（营业收入－营业成本）÷营业收入', '(C9-C10)/C9'),
        ('销售净利率', '净利润÷营业收入', 'C11/C9'),
    ]
    for n, (name, note, f) in enumerate(rows):
        r = 4 + n
        s.cell(0, r, 'txt=' + name)
        if note:
            s.cell(1, r, 'txt=' + note)
        s.cell(2, r, 'calc=' + f + ('\tAl=2\tPer=1' if n >= 10 else MONEY))
    return s.text()


def distribution_sheet(net_profit_terms, opening_undistributed, credits, debits, title):
    """Profit distribution: the year's net result, the opening balance and the distributions."""
    lines = [('一、净利润', 'np', None), ]
    s = Sheet(title, ['项目', '行次', '本年累计金额'], [700, 100, 360])
    rows = [('净利润', 'np', movement(net_profit_terms, True)),
            ('加：年初未分配利润', 'op', terms_formula(opening_undistributed, '年初数'))]
    rows += [(cap, 'c%d' % i, movement([('+', code, 'C')], True))
             for i, (cap, code) in enumerate(credits)]
    rows.append(('可供分配的利润', 'av', None))
    rows += [(cap, 'd%d' % i, movement([('+', code, 'D')], True))
             for i, (cap, code) in enumerate(debits)]
    rows.append(('未分配利润', 'un', None))
    where = {}
    for n, (cap, key, f) in enumerate(rows):
        r = 4 + n
        where[key] = r
        s.cell(0, r, 'txt=' + cap)
        s.cell(1, r, 'txt=%d\tAl=1' % (n + 1))
        if key == 'av':
            f = '+'.join('C%d' % where[k] for k in where if k != 'av')
        elif key == 'un':
            f = 'C%d' % where['av'] + ''.join('-C%d' % where['d%d' % i]
                                              for i in range(len(debits)))
        s.cell(2, r, 'calc=' + f + MONEY)
    del lines
    return s.text()


def working_capital_sheet(current_assets, current_liabilities):
    s = Sheet('财务状况变动表', ['项目', '年初数', '期末数', '增加额'], [520, 360, 360, 360],
              AT_PERIOD_END)
    rows = [('流动资产合计', current_assets), ('流动负债合计', current_liabilities)]
    for n, (cap, terms) in enumerate(rows):
        r = 4 + n
        s.cell(0, r, 'txt=' + cap)
        s.cell(1, r, 'calc=' + terms_formula(terms, '年初数') + MONEY)
        s.cell(2, r, 'calc=' + terms_formula(terms, '期末余额') + MONEY)
        s.cell(3, r, 'calc=C%d-B%d' % (r, r) + MONEY)
    r = 6
    s.cell(0, r, 'txt=营运资金净额')
    for c in 'BCD':
        s.cell(' BCD'.index(c), r, 'calc=%s4-%s5' % (c, c) + MONEY)
    return s.text()


# ---- Helpers over the statement tables ----

def leaf_terms(lines, key):
    """All account terms of a sum line, expanded to account codes."""
    by_key = {k: spec for _, k, spec in lines if k}

    def expand(k, sign):
        spec = by_key[k]
        if isinstance(spec, tuple):
            out = []
            for i in spec[1]:
                s2, k2 = (-1, i[1:]) if i.startswith('-') else (1, i)
                out += expand(k2, sign * s2)
            return out
        return [(('-' if t.startswith('-') else '') if sign > 0 else
                 ('' if t.startswith('-') else '-')) + t.lstrip('-') for t in spec]
    return expand(key, 1)


def check_balance_sheet(name, rows, assets, liabilities):
    firsts = [r['code'] for r in rows if len(r['code']) == 4]
    used = [t.lstrip('-') for t in leaf_terms(assets, 'ta') + leaf_terms(liabilities, 'tle')]
    missing = set(firsts) - set(used)
    doubled = {c for c in used if used.count(c) > 1 and len(c) == 4}
    assert not missing and not doubled, (name, missing, doubled)


def income_terms(lines, key):
    by_key = {k: spec for _, k, spec in lines if k}

    def expand(k, sign):
        spec = by_key[k]
        if isinstance(spec, tuple):
            out = []
            for i in spec[1]:
                s2, k2 = (-1, i[1:]) if i.startswith('-') else (1, i)
                out += expand(k2, sign * s2)
            return out
        return [('+' if sign > 0 else '-', code, side) for _, code, side in spec]
    return expand(key, 1)


def report_block(kind, name, lines):
    return ['%s=%s' % (kind, name)] + lines + ['EndReport=1']


def creation_info(zz2013):
    # The creation settings of a book made from the template: its chart's code grades, separate
    # voucher words, the older rules and the home currency. The book's maker sets "User=" and
    # "zz2013=" after loading.
    return (['User='] + ['KMGrade%d=%d' % (i, g) for i, g in enumerate(GRADES)] +
            ['OnePZ=0', 'NewRuler=0', 'MoneyCode=RMB', 'MoneyName=人民币', 'zz2013=' + zz2013])


def template(rows, flows, subject_info, reports, self_reports, zz2013):
    out = ['Table=Subject'] + chart_lines(rows, SUBJECT_FIELDS[:12], False)
    out += report_block('Report', '建帐信息', creation_info(zz2013))
    out += report_block('Report', '科目及基本信息', subject_info)
    out += ['Table=FlowItem'] + flow_lines(flows, True)
    for name, text in reports:
        out += report_block('Report', name, text)
    for name, text in self_reports:
        out += report_block('SelfReport', name, text)
    return out


# The options a new book starts with, kept for the clients (the WeChat main page hands several
# to its script). Flags are "1" on and "0" off:
#   SYS_NumDot, SYS_WBDot   decimals of quantities and of foreign amounts
#   SYS_Acc_Left_Mode       0: balances shown on their own side (debit or credit)
#   SYS_AutoGetLeft         0: openings are entered, not taken from the last year's book
#   FlowOnlyOne             0: an entry may carry several cash-flow items
#   PUB_DefaultRecv         0: no receivable account preset on a new entry
#   PUB_DefaultMain         0: the client opens on its main page, not a module of its own
#   SYS_DL_Left             0: auxiliary ledgers start without opening balances
#   SYS_PZ_Lines            5 entry lines on a voucher page
#   Auto_WB_Col             0: foreign-currency columns only for accounts that keep them
#   Bill_ORG                0: bill prints without the organisation's heading
#   HI_LO                   0: account limits (I_HI, I_LO) are not checked while entering
#   PZ_NO_KMNO              0: voucher entries show account codes with their names
#   KMDlg_show_left         1: the account chooser shows each account's balance
#   PZ_MEM_APP              1: a new entry line takes the summary of the line above
#   PZ_INPUT_MEMO           0: the summary is typed freely, not picked from the list alone
#   pz_mem_autoadd          1: a new summary is added to the list of common summaries
#   PZ_INPUT_MONEY          0: amounts are typed, not computed from quantity and price
#   Months                  1 month to a period
SUBJECT_OPTIONS = [
    ('SYS_NumDot', '2'), ('SYS_Acc_Left_Mode', '0'), ('SYS_WBDot', '2'), ('SYS_AutoGetLeft', '0'),
    ('FlowOnlyOne', '0'), ('PUB_DefaultRecv', '0'), ('PUB_DefaultMain', '0'), ('SYS_DL_Left', '0'),
    ('SYS_PZ_Lines', '5'), ('Auto_WB_Col', '0'), ('Bill_ORG', '0'), ('HI_LO', '0'),
    ('PZ_NO_KMNO', '0'), ('KMDlg_show_left', '1'), ('PZ_MEM_APP', '1'), ('PZ_INPUT_MEMO', '0'),
    ('pz_mem_autoadd', '1'), ('PZ_INPUT_MONEY', '0'), ('Months', '1'),
]


def subject_info(cash, bank, other, salary, profit, cost, distribution, depreciation):
    return (['KM_Other=' + other, 'KM_Cash=' + cash, 'KM_Bank=' + bank, 'KM_Salary=' + salary,
             'KM_Profit=' + profit, 'KM_CB=' + cost, 'KM_FP=' + distribution,
             'KM_Depreciation=' + depreciation] +
            ['%s=%s' % option for option in SUBJECT_OPTIONS])


def main():
    os.makedirs(OUT, exist_ok=True)
    small = parse_chart(charts.SMALL, charts.SMALL_SIDES)
    ent = parse_chart(charts.ENTERPRISE, charts.ENTERPRISE_SIDES)
    npo = parse_chart(charts.NONPROFIT, charts.NONPROFIT_SIDES)
    check_balance_sheet('small', small, st.SMALL_ASSETS, st.SMALL_LIABILITIES)
    check_balance_sheet('enterprise', ent, st.ENTERPRISE_ASSETS, st.ENTERPRISE_LIABILITIES)
    check_balance_sheet('nonprofit', npo, st.NONPROFIT_ASSETS, st.NONPROFIT_LIABILITIES)

    write('d_subject_s.txt', chart_lines(small, SUBJECT_FIELDS, True))
    write('d_flowitem_s.txt', flow_lines(charts.SMALL_FLOW, False))

    s_bs = balance_sheet(st.SMALL_ASSETS, st.SMALL_LIABILITIES)
    s_is = income_statement(st.SMALL_INCOME, '利润表')
    s_is_year = income_statement(st.SMALL_INCOME, '利润表（年报）', year_only=True)
    s_cf = flow_statement(charts.SMALL_FLOW, charts.SMALL_FLOW_SECTIONS,
                          ['1001', '1002', '1012'])
    s_np = income_terms(st.SMALL_INCOME, 'np')
    s_ca = leaf_terms(st.SMALL_ASSETS, 'ca')
    s_cl = leaf_terms(st.SMALL_LIABILITIES, 'cl')
    write('d_zcfz_s.txt', s_bs)
    write('d_sy_s.txt', s_is)
    write('d_xjll_s.txt', s_cf)
    write('d_cwfx_s.txt', analysis_sheet(
        s_ca, s_cl, leaf_terms(st.SMALL_ASSETS, 'ta'), leaf_terms(st.SMALL_LIABILITIES, 'tl'),
        leaf_terms(st.SMALL_ASSETS, 'inv'), income_terms(st.SMALL_INCOME, 'r'),
        income_terms(st.SMALL_INCOME, 'c'), s_np))
    write('d_lrfp1.txt', distribution_sheet(
        s_np, ['310405'], [('加：盈余公积补亏', '310404')],
        [('减：提取法定盈余公积', '310401'), ('提取任意盈余公积', '310402'),
         ('应付利润', '310403')], '利润分配表'))
    write('d_cwzk1.txt', working_capital_sheet(s_ca, s_cl))

    write('wmd_s.wmd', template(
        small, charts.SMALL_FLOW, subject_info('1001', '1002', '1012', '2211', '3103', '5401', '3104', '1602'),
        [('资产负债表', s_bs), ('损益表', s_is), ('现金流量表', s_cf), ('损益表_年', s_is_year)],
        [], '1'))

    e_bs = balance_sheet(st.ENTERPRISE_ASSETS, st.ENTERPRISE_LIABILITIES)
    e_is = income_statement(st.ENTERPRISE_INCOME, '利润表')
    e_is_year = income_statement(st.ENTERPRISE_INCOME, '利润表（年报）', year_only=True)
    e_cf = flow_statement(charts.ENTERPRISE_FLOW, charts.ENTERPRISE_FLOW_SECTIONS,
                          ['1001', '1002', '1012'], charts.ENTERPRISE_FLOW_EXTRA)
    # The analysis, distribution and working-capital sheets of the enterprise chart: a book
    # made from the seed texts and then this template keeps sheets that name its own accounts.
    e_ca = leaf_terms(st.ENTERPRISE_ASSETS, 'ca')
    e_cl = leaf_terms(st.ENTERPRISE_LIABILITIES, 'cl')
    e_np = income_terms(st.ENTERPRISE_INCOME, 'np')
    e_cwfx = analysis_sheet(
        e_ca, e_cl, leaf_terms(st.ENTERPRISE_ASSETS, 'ta'),
        leaf_terms(st.ENTERPRISE_LIABILITIES, 'tl'), leaf_terms(st.ENTERPRISE_ASSETS, 'inv'),
        income_terms(st.ENTERPRISE_INCOME, 'r'), income_terms(st.ENTERPRISE_INCOME, 'c'), e_np)
    e_lrfp = distribution_sheet(
        e_np, ['410406'], [('加：盈余公积补亏', '410405')],
        [('减：提取法定盈余公积', '410401'), ('提取任意盈余公积', '410402'),
         ('应付现金股利或利润', '410403'), ('转作股本的股利', '410404')], '利润分配表')
    write('wmd_1.wmd', template(
        ent, charts.ENTERPRISE_FLOW, subject_info('1001', '1002', '1012', '2211', '4103', '6401', '4104', '1602'),
        [('资产负债表', e_bs), ('损益表', e_is), ('现金流量表', e_cf), ('损益表_年', e_is_year),
         ('财务分析表', e_cwfx), ('利润分配表', e_lrfp),
         ('财务状况变动表', working_capital_sheet(e_ca, e_cl))],
        [('现金流量表', e_cf), ('资产负债表', e_bs), ('利润表', e_is)], '0'))

    f_bs = balance_sheet(st.NONPROFIT_ASSETS, st.NONPROFIT_LIABILITIES,
                         right_caption='负债和净资产')
    f_ia = income_statement(st.NONPROFIT_ACTIVITY, '业务活动表')
    f_cf = flow_statement(charts.NONPROFIT_FLOW, charts.NONPROFIT_FLOW_SECTIONS,
                          ['1001', '1002', '1009'], charts.NONPROFIT_FLOW_EXTRA)
    f_ca = leaf_terms(st.NONPROFIT_ASSETS, 'ca')
    f_cl = leaf_terms(st.NONPROFIT_LIABILITIES, 'cl')
    f_dist = distribution_sheet(
        income_terms(st.NONPROFIT_ACTIVITY, 'np'), ['3101', '3102'], [], [], '净资产变动表')
    write('wmd_f.wmd', template(
        npo, charts.NONPROFIT_FLOW, subject_info('1001', '1002', '1009', '2204', '3101', '5101', '3101', '1502'),
        [('资产负债表', f_bs), ('损益表', f_ia), ('现金流量表', f_cf), ('利润分配表', f_dist),
         ('财务状况变动表', working_capital_sheet(f_ca, f_cl))],
        [('资产负债表', f_bs), ('业务活动表', f_ia)], '2'))


if __name__ == '__main__':
    main()
