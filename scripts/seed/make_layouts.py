#!/usr/bin/env python3
# Writes the account-book layouts under resources/ (acc_*.txt) that the whole-book export
# uses when a book keeps none of its own. Run from the repository root:
#   python3 scripts/seed/make_layouts.py
# Each layout is the account-book layout text: the page, the grid line, the title and
# sub-title fonts, the group captions and one "Item=caption=field;width;style" line a column
# (widths in tenths of a millimetre, each wide enough for its caption; Al=3 money columns,
# Al=2 right, Al=1 centred, Al=20 a date). A layout too wide for a portrait A4 page is laid
# out on a landscape one (2969 by 2100); the exported sheet prints the same way round. The
# fields are those of the ledger the export asks the book for. Files are code page
# 936 with CR LF line ends (git keeps them as UTF-8; see .gitattributes).
import os

OUT = 'resources'

DATE = ('日期', 'i_date', 200, 'Al=20')
VOUCHER = ('凭证号', 'i_pz', 160, 'Al=1')
MEMO = ('摘要', 'i_mem', 560, '')
DEBIT = ('借方金额', 'i_j', 300, 'Al=3')
CREDIT = ('贷方金额', 'i_d', 300, 'Al=3')
SIDE = ('借或贷', 'i_jd', 140, 'Al=1')
BALANCE = ('余额', 'i_l', 300, 'Al=3')
CODE = ('科目代码', 'i_kmno', 220, '')
SUBJECT = ('科目名称', 'i_kmname', 400, '')


def side_pair(side, balance):
    return [('方向', side, 110, 'Al=1;H=1'), ('余额', balance, 300, 'Al=3;H=1')]


def goods_group(num, price, amount):
    # A unit price is an average (an amount over a quantity): it prints with two decimals and
    # thousands separators, as the workbook shows it.
    return [('数量', num, 200, 'Al=2;H=1'), ('单价', price, 200, 'Al=2;H=1;Dot=2;Comma=1'),
            ('金额', amount, 260, 'Al=3;H=1')]


def item_summary():
    # Client, project, department and employee summaries.
    return {
        'groups': '期初余额=2,3;本期发生额=4,5;期末余额=6,7',
        'items': [('编号', 'i_no', 220, ''), ('名称', 'i_name', 460, '')]
                 + side_pair('i_bg_jd', 'i_bg_l')
                 + [('借方', 'i_j', 300, 'Al=3;H=1'), ('贷方', 'i_d', 300, 'Al=3;H=1')]
                 + side_pair('i_ed_jd', 'i_ed_l'),
    }


def item_columns():
    # Project, department and employee multi-column ledgers: six fixed columns, then one
    # column for each subject the ledger data adds.
    return {
        'fixed': 6,
        'landscape': True,
        'added': (260, 'Al=3;H=1'),
        'items': [('编号', 'i_no', 220, ''), ('名称', 'i_name', 400, ''),
                  ('借方', 'i_j', 280, 'Al=3'), ('贷方', 'i_d', 280, 'Al=3'),
                  ('借或贷', 'i_jd', 140, 'Al=1'), ('余额', 'i_l', 280, 'Al=3')],
    }


LAYOUTS = {
    'acc_gather': {'items': [CODE, SUBJECT, ('摘要', 'i_mem', 300, ''), DEBIT, CREDIT, SIDE,
                             BALANCE]},
    'acc_mx_all': {'items': [SUBJECT, CODE, DATE, VOUCHER, MEMO, DEBIT, CREDIT, SIDE, BALANCE,
                             ('对方科目', 'i_okm', 400, '')]},
    'acc_km_left': {
        'groups': '期初余额=2,3;本期发生额=4,5;期末余额=6,7',
        'items': [('科目代码', 'i_no', 220, ''), ('科目名称', 'i_name', 400, ''),
                  ('借方', 'i_bg_j', 300, 'Al=3;H=1'), ('贷方', 'i_bg_d', 300, 'Al=3;H=1'),
                  ('借方', 'i_th_j', 300, 'Al=3;H=1'), ('贷方', 'i_th_d', 300, 'Al=3;H=1'),
                  ('借方', 'i_ed_j', 300, 'Al=3;H=1'), ('贷方', 'i_ed_d', 300, 'Al=3;H=1')],
    },
    'acc_xj': {'items': [DATE, VOUCHER, MEMO, ('对方科目', 'i_okm', 400, ''), DEBIT, CREDIT,
                         BALANCE]},
    'acc_yh': {'items': [DATE, VOUCHER, MEMO, ('结算方式', 'i_mode', 180, ''),
                         ('结算号', 'i_modeno', 200, ''), ('对方科目', 'i_okm', 400, ''), DEBIT,
                         CREDIT, BALANCE]},
    'acc_mx': {'items': [DATE, VOUCHER, MEMO, DEBIT, CREDIT, SIDE, BALANCE]},
    'acc_pz_list_sno': {'items': [DATE, VOUCHER, MEMO, CODE, SUBJECT, DEBIT, CREDIT]},
    'acc_client': item_summary(),
    'acc_proj': item_summary(),
    'acc_dept': item_summary(),
    'acc_emp': item_summary(),
    'acc_ware': {
        'groups': '期初=3,4,5;本期收入=6,7,8;本期发出=9,10,11;期末=12,13,14',
        'items': [('编号', 'i_no', 200, ''), ('名称', 'i_name', 360, ''),
                  ('单位', 'i_unit', 120, 'Al=1')]
                 + goods_group('i_bg_num', 'i_bg_pri', 'i_bg_l')
                 + goods_group('i_j_num', 'i_j_pri', 'i_j')
                 + goods_group('i_d_num', 'i_d_pri', 'i_d')
                 + goods_group('i_ed_num', 'i_ed_pri', 'i_ed_l'),
        'landscape': True,
    },
    'acc_dl_proj': item_columns(),
    'acc_dl_dept': item_columns(),
    'acc_dl_Emp': item_columns(),
}


def layout_lines(spec):
    wide = spec.get('landscape') or sum(w for _, _, w, _ in spec['items']) + 200 > 2100
    width, height = (2969, 2100) if wide else (2100, 2969)
    rows = 21 if wide else 31
    # A caption row under group captions stacks three texts over a money column (the group's
    # caption, the column's and the units): 12 mm give each a band of 3 mm or more.
    stacked = spec.get('groups') or 'H=1' in spec.get('added', (0, ''))[1]
    grid = {'L': 100, 'T': 150, 'G_W': 20, 'I_R': rows, 'I_H': 60, 'I_T_H': 120 if stacked else 80,
            'Cl': 14600381, 'Sz': 3, 'NptE': 0, 'NptL': 0, 'NptV': 0, 'NptH0': 0, 'NptH1': 0,
            'NptPg': 0}
    lines = [f'Width={width}', f'Height={height}',
             'Grid=' + ''.join(f'{k}={v}\t' for k, v in grid.items()),
             'Head0=100;Fn=黑体;Sz=20;H_L=20', 'Head1=260;Fn=宋体;Sz=10',
             'bl_Salary_bar=0']
    if spec.get('groups'):
        lines.append('Head_Title=' + spec['groups'])
    for caption, field, w, style in spec['items']:
        lines.append(f'Item={caption}={field};{w};{style}')
    if 'added' in spec:
        w, style = spec['added']
        lines.append(f'V_Item={w};{style}')
    return lines


def main():
    for name, spec in LAYOUTS.items():
        with open(os.path.join(OUT, name + '.txt'), 'wb') as f:
            f.write(''.join(l + '\r\n' for l in layout_lines(spec)).encode('cp936'))


if __name__ == '__main__':
    main()
