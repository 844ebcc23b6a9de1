#!/usr/bin/env python3
# Writes the standard bill templates (GBK text, CR LF) under resources/bill_src and the three
# mode sets resources/bill_src_1..3. Run from the repository root after changing a template.
import os

STOCK = {  # name: (head table, detail table, partner field, partner caption, store captions)
    "进货入库单": ("i_pro", "供货商", ["入库仓库"]),
    "退货单": ("i_pro", "供货商", ["出库仓库"]),
    "销售出库单": ("i_cli", "客户", ["出库仓库"]),
    "销售退货单": ("i_cli", "客户", ["入库仓库"]),
    "产成品入库单": (None, None, ["入库仓库"]),
    "领料单": (None, None, ["出库仓库"]),
    "退料单": (None, None, ["入库仓库"]),
    "借出单": ("i_cli", "借用单位", ["出库仓库"]),
    "退还单": ("i_cli", "借用单位", ["入库仓库"]),
    "盘点盈亏单": (None, None, ["盘点仓库"]),
    "报损单": (None, None, ["出库仓库"]),
    "同价调拨单": (None, None, ["调入仓库", "调出仓库"]),
    "变价调拨单": (None, None, ["调入仓库", "调出仓库"]),
    "销货小票": ("i_cli", "会员", ["仓库"]),
}
ORDERS = {"进货订货单": ("i_pro", "供货商"), "销售订货单": ("i_cli", "客户")}
MONEY = {
    "收款单": ("wsio", "ws", "客户"), "应收款单": ("wsio", "ws", "客户"),
    "销售结算单": ("wsio", "ws", "客户"), "付款单": ("wfio", "wf", "供货商"),
    "应付款单": ("wfio", "wf", "供货商"), "进货结算单": ("wfio", "wf", "供货商"),
}
FEES = ["进货费用单", "销售费用单", "其他费用单"]
OPENING = {
    "库存期初数": ("bg", [("商品编号", "i_no", "str,20"), ("单位", "i_unit", "str,10"),
                     ("数量", "i_num", "num,12"), ("单价", "i_price", "price,12"),
                     ("金额", "i_total", "total,14"), ("仓库", "i_lib", "str,20")]),
    "应收款期初数": ("wsbg", [("客户编号", "i_no", "str,15"), ("金额", "i_total", "total,14")]),
    "应付款期初数": ("wfbg", [("供货商编号", "i_no", "str,15"), ("金额", "i_total", "total,14")]),
    "库存高低限": ("libhl", [("商品编号", "i_no", "str,20"), ("最高数", "i_hi", "num,12"),
                       ("最低数", "i_lo", "num,12"), ("仓库", "i_lib", "str,20")]),
}


def paper(name, head, detail):
    return ("Design=Class=Paper\tSave_Table=base1\tSave_KeyField=i_name\tSave_KeyValue=%s\t"
            "Save_Field=i_note\tBill_Main_Table=%s\tBill_Detail_Table=%s\t"
            "Bill_Name_Field=i_btype\tBill_No_Field=i_bno" % (name, head, detail))


def head_lines(partner=None, partner_caption=None, stores=(), money=False):
    lines = ["Main=单据编号=I_BNO,str,20,ReadOnly=1",
             "Main=日期=I_DATE,str,10,Init=Date:Now,EdStyle=按钮=dlg_date"]
    if partner:
        table = "client" if partner == "i_cli" else "provider"
        lines.append("Main=%s=%s,str,15,EdStyle=按钮=dlg_%s" % (partner_caption, partner.upper(), table))
    fields = {"入库仓库": "I_INLIB", "出库仓库": "I_INLIB", "盘点仓库": "I_INLIB", "仓库": "I_INLIB",
              "调入仓库": "I_INLIB", "调出仓库": "I_OUTLIB"}
    for s in stores:
        lines.append("Main=%s=%s,str,20,EdStyle=列表=libname" % (s, fields[s]))
    if money:
        lines.append("Main=结算方式=I_MODE,str,20,EdStyle=列表=mode")
    lines += ["Main=经办人=I_MAKE,str,10,EdStyle=按钮=dlg_employee",
              "Main=摘要=I_MEM,str,100",
              "Main=制单=I_OP,str,10,Init=Op,ReadOnly=1"]
    return lines


def stock_details(mode):
    d = ["Detail=商品编号=i_no,str,20,EdStyle=按钮=dlg_wareno",
         "Detail=商品名称=i_name,str,40,ReadOnly=1,Link=wareno",
         "Detail=规格=i_note,str,20,ReadOnly=1,Link=wareno",
         "Detail=单位=i_unit,str,8"]
    if mode == "1":
        d += ["Detail=包装系数=i_unitnum,num,8,ReadOnly=1,Link=wareno",
              "Detail=大包装数量=i_numb,num,10"]
    if mode == "2":
        d += ["Detail=批号=i_pno,str,15", "Detail=保质期=i_bdate,str,10,EdStyle=按钮=dlg_date"]
    if mode == "3":
        d += ["Detail=面积体积=i_calcnum,str,30"]
    d += ["Detail=数量=i_num,num,12,Sum=1", "Detail=单价=i_price,price,12",
          "Detail=金额=i_total,total,14,Sum=1,Calc=i_num*i_price",
          "Detail=备注=i_ot,str,30"]
    return d


def write(folder, name, lines):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".txt"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


def main():
    for mode in ["", "1", "2", "3"]:
        folder = "resources/bill_src" + ("_" + mode if mode else "")
        for name, (partner, caption, stores) in STOCK.items():
            lines = head_lines(partner, caption, stores) + stock_details(mode)
            write(folder, name, lines + [paper(name, "libio", "lib"), "Design=Class=Title\tText=" + name])
        if mode:
            continue
        for name, (partner, caption) in ORDERS.items():
            lines = head_lines(partner, caption, ["仓库"]) + [
                "Detail=商品编号=i_no,str,20,EdStyle=按钮=dlg_wareno",
                "Detail=商品名称=i_name,str,40,ReadOnly=1,Link=wareno",
                "Detail=单位=i_unit,str,8", "Detail=数量=i_num,num,12,Sum=1",
                "Detail=单价=i_price,price,12", "Detail=金额=i_total,total,14,Sum=1,Calc=i_num*i_price",
                "Detail=交货日期=i_bdate,str,10,EdStyle=按钮=dlg_date"]
            write(folder, name, lines + [paper(name, "ordio", "ord"), "Design=Class=Title\tText=" + name])
        for name, (head, detail, caption) in MONEY.items():
            partner = "客户编号" if caption == "客户" else "供货商编号"
            lines = head_lines(None, None, (), money=True) + [
                "Detail=%s=i_no,str,15,EdStyle=按钮=dlg_%s" % (partner, "client" if caption == "客户" else "provider"),
                "Detail=%s名称=i_name,str,40,ReadOnly=1" % caption,
                "Detail=金额=i_s,total,14,Sum=1", "Detail=原单据=i_obill,str,30",
                "Detail=摘要=i_mem,str,30"]
            write(folder, name, lines + [paper(name, head, detail), "Design=Class=Title\tText=" + name])
        for name in FEES:
            lines = head_lines(None, None, (), money=True) + [
                "Detail=费用项目=i_fproj,str,40,EdStyle=列表=feeitem",
                "Detail=金额=i_total,total,14,Sum=1", "Detail=摘要=i_mem,str,30"]
            write(folder, name, lines + [paper(name, "feeio", "fee"), "Design=Class=Title\tText=" + name])
        for name, (table, cols) in OPENING.items():
            lines = ["Detail=%s=%s,%s" % c for c in cols]
            write(folder, name, lines + [
                "Design=Class=Paper\tSave_Table=base1\tSave_KeyField=i_name\tSave_KeyValue=%s\t"
                "Save_Field=i_note\tTable=%s" % (name, table), "Design=Class=Title\tText=" + name])


if __name__ == "__main__":
    main()
