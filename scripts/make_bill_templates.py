#!/usr/bin/env python3
# Writes the standard bill and report templates (GBK text, CR LF) under resources/bill_src and
# the three mode sets resources/bill_src_1..3. Run from the repository root after changing a
# template.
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


# ---- Report templates -------------------------------------------------------------------------
# One print template per report a client opens: the report's selection as "Main=" lines, its
# columns (the report's own "Field=" columns) as "Detail=" lines, and the paper line naming the
# report's keyword and mode. The mode sets carry the goods columns of their mode: batch and
# expiry in set 2, the area/volume formula in set 3, neither in set 1.

SELECTION = {  # request field: (caption, edit style)
    "lib": ("仓库", "str,20,EdStyle=列表=libname"),
    "bgdate": ("开始日期", "str,10,Init=Date:Now,EdStyle=按钮=dlg_date"),
    "eddate": ("结束日期", "str,10,Init=Date:Now,EdStyle=按钮=dlg_date"),
    "no": ("商品编号", "str,20,EdStyle=按钮=dlg_wareno"),
    "partner": ("往来单位", "str,15"),
    "make": ("员工", "str,10,EdStyle=按钮=dlg_employee"),
    "dept": ("部门", "str,20,EdStyle=列表=dept"),
    "cli": ("客户", "str,15,EdStyle=按钮=dlg_client"),
    "pro": ("供货商", "str,15,EdStyle=按钮=dlg_provider"),
    "proj": ("项目", "str,20,EdStyle=列表=proj"),
    "fproj": ("费用项目", "str,40,EdStyle=列表=feeitem"),
    "Mode": ("结算方式", "str,20,EdStyle=列表=mode"),
    "Make": ("经办人", "str,10,EdStyle=按钮=dlg_employee"),
    "op": ("收银员", "str,10"),
}

CAPTIONS = {
    "i_no": "商品编号", "i_name": "名称", "i_unit": "单位", "i_num": "数量", "i_price": "单价",
    "i_total": "金额", "i_innum": "入库数量", "i_intotal": "入库金额", "i_outnum": "出库数量",
    "i_outtotal": "出库金额", "i_leftnum": "结存数量", "i_lefttotal": "结存金额",
    "i_bgnum": "期初数量", "i_bgtotal": "期初金额", "i_dist": "折扣", "i_taxt": "税额",
    "i_btotal": "成本金额", "i_Btotal": "成本金额", "i_ml": "毛利", "i_ML": "毛利",
    "i_bprice": "成本价", "i_pdnum": "盘点数量", "i_smem": "业务类型", "i_btype": "单据类型",
    "i_bno": "单据号", "i_date": "日期", "i_calcnum": "面积体积", "i_pno": "批号",
    "i_bdate": "保质期", "i_totaln": "折后金额", "i_dept": "部门", "i_proj": "项目编号",
    "i_s": "应收金额", "i_g": "已收金额", "i_l": "余额", "i_exe": "执行", "i_obtype": "执行单据",
    "i_obno": "执行单据号", "i_odate": "执行日期", "i_fproj": "费用项目", "i_mode": "结算方式",
    "i_make": "经办人", "i_hi": "最高数", "i_lo": "最低数", "i_state": "状态",
    "i_days": "剩余天数", "i_lib": "仓库", "i_op": "操作员", "i_mem": "单据", "i_note": "规格",
    "i_tax": "税率", "i_disp": "折扣率", "i_wl": "往来单位",
}
NUM_COLS = {"i_num", "i_innum", "i_outnum", "i_leftnum", "i_bgnum", "i_pdnum", "i_days"}
PRICE_COLS = {"i_price", "i_bprice"}
MONEY_COLS = {"i_total", "i_intotal", "i_outtotal", "i_lefttotal", "i_bgtotal", "i_dist", "i_taxt",
         "i_btotal", "i_Btotal", "i_ml", "i_ML", "i_totaln", "i_s", "i_g", "i_l"}
RUNNING = {"i_leftnum", "i_lefttotal", "i_l"}  # balances after each line: not summed in a ledger
WIDTH = {"i_date": 10, "i_bdate": 10, "i_odate": 10, "i_unit": 8, "i_name": 40, "i_wl": 30,
         "i_mem": 30, "i_fproj": 40, "i_calcnum": 30, "i_state": 8, "i_exe": 4}

# Column sets: the reports' "Field=" columns.
IN_OUT = "i_no i_unit i_innum i_intotal i_outnum i_outtotal i_leftnum i_lefttotal i_dist i_taxt"
NUM_TOTAL = "i_no i_unit i_num i_total"
GOODS_MONEY = "i_no i_unit i_num i_total i_dist i_taxt"
PARTNER_GOODS = "i_no i_num i_total i_unit i_dist i_taxt"
STOCK_LINE = "i_smem i_btype i_bno i_date i_num i_price i_total i_calcnum i_pno i_bdate"
MONEY_LINE = ("i_smem i_btype i_bno i_date i_num i_price i_total i_dist i_taxt i_calcnum i_pno "
              "i_bdate")
COM_LINE = ("i_smem i_btype i_bno i_date i_num i_price i_total i_dist i_taxt i_totaln i_calcnum "
            "i_pno i_bdate")
PERIOD = ["bgdate", "eddate"]
STORE_PERIOD = ["lib"] + PERIOD

# name: (keyword, mode, selection, columns, caption overrides, ledger-like)
REPORTS = {
    "商品进货汇总表": ("Rep_Lib_In", "", STORE_PERIOD, IN_OUT, {
        "i_innum": "进货数量", "i_intotal": "进货金额", "i_outnum": "退货数量",
        "i_outtotal": "退货金额", "i_leftnum": "净进货数量", "i_lefttotal": "净进货金额"}, False),
    "商品销售汇总表": ("Rep_Lib_Out", "", STORE_PERIOD, IN_OUT, {
        "i_innum": "销售数量", "i_intotal": "销售金额", "i_outnum": "退货数量",
        "i_outtotal": "退货金额", "i_leftnum": "净销售数量", "i_lefttotal": "净销售金额"}, False),
    "销售毛利汇总表": ("Rep_Lib_Out_ML", "", STORE_PERIOD,
                "i_no i_unit i_num i_total i_Btotal i_ML i_dist i_taxt", {}, False),
    "产成品入库汇总表": ("Rep_Lib_In_CP", "", STORE_PERIOD, NUM_TOTAL, {}, False),
    "领料汇总表": ("Rep_Lib_Get", "", STORE_PERIOD, NUM_TOTAL, {}, False),
    "调拨商品汇总表": ("Rep_Lib_Call", "", STORE_PERIOD,
                "i_no i_unit i_innum i_intotal i_outnum i_outtotal", {
                    "i_innum": "调入数量", "i_intotal": "调入金额", "i_outnum": "调出数量",
                    "i_outtotal": "调出金额"}, False),
    "借出物品汇总表": ("Rep_Lib_Borrow", "", STORE_PERIOD,
                "i_no i_unit i_innum i_intotal i_outnum i_outtotal i_leftnum i_lefttotal", {
                    "i_innum": "借出数量", "i_intotal": "借出金额", "i_outnum": "归还数量",
                    "i_outtotal": "归还金额", "i_leftnum": "未还数量", "i_lefttotal": "未还金额"},
                False),
    "库存汇总表": ("Rep_Lib_All", "", ["lib", "eddate"], "i_no i_num i_total i_unit", {}, False),
    "库存汇总盘点表": ("Rep_Lib_All_PD", "", ["lib", "eddate"], "i_no i_num i_total i_unit i_pdnum",
                {"i_num": "帐面数量"}, False),
    "进出库存帐": ("Rep_Lib_IO", "", STORE_PERIOD, "i_no i_unit i_bgnum i_bgtotal i_innum i_intotal "
              "i_outnum i_outtotal i_leftnum i_lefttotal", {}, False),
    "库存明细表": ("Rep_Lib_MX", "", ["lib", "no"] + PERIOD, "i_smem i_btype i_bno i_date i_innum "
              "i_intotal i_outnum i_outtotal i_leftnum i_lefttotal i_calcnum i_pno i_bdate", {},
              True),
    "销售毛利明细表": ("Rep_Lib_Out_ML_MX", "", ["lib", "no"] + PERIOD, "i_btype i_bno i_date i_num "
                "i_price i_total i_bprice i_btotal i_ml i_unit i_smem i_dist i_taxt i_calcnum "
                "i_pno i_bdate", {}, True),
    "商品进货明细表": ("Rep_Lib_Com_MX", "in", ["lib", "no", "pro"] + PERIOD, COM_LINE, {}, True),
    "进货退货明细表": ("Rep_Lib_Com_MX", "in_back", ["lib", "no", "pro"] + PERIOD, COM_LINE, {}, True),
    "商品销售明细表": ("Rep_Lib_Com_MX", "out", ["lib", "no", "cli"] + PERIOD, COM_LINE, {}, True),
    "销售退货明细表": ("Rep_Lib_Com_MX", "out_back", ["lib", "no", "cli"] + PERIOD, COM_LINE, {}, True),
    "调拨商品明细表": ("Rep_Lib_Com_MX", "call", ["lib", "no"] + PERIOD, COM_LINE, {}, True),
    "借出物品明细表": ("Rep_Lib_Com_MX", "borrow", ["lib", "no"] + PERIOD, COM_LINE, {}, True),
    "产成品入库明细表": ("Rep_Lib_Com_MX", "in_cp", ["lib", "no"] + PERIOD, COM_LINE, {}, True),
    "领料明细表": ("Rep_Lib_Com_MX", "get", ["lib", "no"] + PERIOD, COM_LINE, {}, True),
    "库存高低限对照表": ("Rep_Lib_HL", "", ["lib"], "i_no i_num i_total i_unit i_hi i_lo i_state", {},
                  False),
    # Returns, orders, money and fees.
    "进货退货汇总表": ("Rep_Lib_In_Back", "", STORE_PERIOD, "i_no i_num i_total i_unit i_dist i_taxt", {},
                False),
    "销售退货汇总表": ("Rep_Lib_Out_Back", "", STORE_PERIOD, "i_no i_num i_total i_unit i_dist i_taxt", {},
                False),
    "进货订货汇总表": ("Rep_Lib_In_Ord", "", PERIOD, "i_no i_num i_total", {}, False),
    "销售订货汇总表": ("Rep_Lib_Out_Ord", "", PERIOD, "i_no i_num i_total", {}, False),
    "进货订货明细表": ("Rep_Lib_In_Ord_MX", "", ["no"] + PERIOD,
                "i_btype i_bno i_date i_num i_price i_total i_calcnum", {}, True),
    "销售订货明细表": ("Rep_Lib_Out_Ord_MX", "", ["no"] + PERIOD,
                "i_btype i_bno i_date i_num i_price i_total i_calcnum", {}, True),
    "进货订单执行情况表": ("Rep_Lib_Ord_Exe", "in", PERIOD,
                  "i_btype i_bno i_date i_exe i_obtype i_obno i_odate i_name",
                  {"i_name": "供货商"}, True),
    "销售订单执行情况表": ("Rep_Lib_Ord_Exe", "out", PERIOD,
                  "i_btype i_bno i_date i_exe i_obtype i_obno i_odate i_name",
                  {"i_name": "客户"}, True),
    "收款汇总表": ("Rep_SK_FK", "ws", PERIOD, "i_no i_g", {"i_no": "客户编号", "i_g": "收款金额"},
              False),
    "付款汇总表": ("Rep_SK_FK", "wf", PERIOD, "i_no i_g", {"i_no": "供货商编号", "i_g": "付款金额"},
              False),
    "应收款汇总表": ("Rep_YS_YF", "ws", ["eddate"], "i_no i_s i_g i_l",
               {"i_no": "客户编号", "i_l": "应收余额"}, False),
    "应付款汇总表": ("Rep_YS_YF", "wf", ["eddate"], "i_no i_s i_g i_l",
               {"i_no": "供货商编号", "i_s": "应付金额", "i_g": "已付金额", "i_l": "应付余额"}, False),
    "应收款明细表": ("Rep_YS_YF_MX", "ws", ["partner"] + PERIOD, "i_btype i_bno i_date i_s i_g i_l",
               {"i_l": "应收余额"}, True),
    "应付款明细表": ("Rep_YS_YF_MX", "wf", ["partner"] + PERIOD, "i_btype i_bno i_date i_s i_g i_l",
               {"i_s": "应付金额", "i_g": "已付金额", "i_l": "应付余额"}, True),
    "费用汇总表": ("Rep_Fee", "", PERIOD, "i_fproj i_total", {}, False),
    "费用明细表": ("Rep_Fee_MX", "", ["fproj"] + PERIOD, "i_smem i_btype i_bno i_date i_total",
              {"i_smem": "摘要"}, True),
    "结算方式汇总表": ("Rep_Mode", "", PERIOD, "i_mode i_make i_total", {}, False),
    "结算方式明细表": ("Rep_Mode_MX", "", ["Mode", "Make"] + PERIOD,
                "i_smem i_btype i_bno i_date i_total", {"i_smem": "摘要"}, True),
    # The counter and the batches.
    "本日小计": ("Rep_Pos_Day_All", "", ["lib", "bgdate", "op"], "i_no i_name i_note i_unit i_innum "
             "i_intotal i_outnum i_outtotal i_leftnum i_lefttotal", {
                 "i_innum": "销售数量", "i_intotal": "销售金额", "i_outnum": "退货数量",
                 "i_outtotal": "退货金额", "i_leftnum": "净销售数量", "i_lefttotal": "净销售金额"},
             False),
    "前台收款统计": ("Rep_POS_OP_SK", "", STORE_PERIOD, "i_op i_mode i_s i_g i_l",
               {"i_op": "收银员", "i_s": "应收", "i_g": "实收", "i_l": "未收"}, False),
    "前台收款明细": ("Rep_POS_OP_SK_MX", "", STORE_PERIOD, "i_date i_mem i_mode i_s i_g i_l i_op",
               {"i_op": "收银员", "i_s": "应收", "i_g": "实收", "i_l": "未收"}, True),
    "流水帐": ("Rep_lib_Flow", "", STORE_PERIOD, "i_btype i_bno i_date i_no i_name i_unit i_num i_price "
            "i_total i_tax i_disp i_wl i_op", {}, True),
    "保质物品统计表": ("Rep_Bdate_All", "", ["lib"], "i_no i_pno i_bdate i_days i_unit i_num i_price "
                "i_total", {"i_price": "成本价"}, False),
    "储值统计表": ("Get_Val_Sum", "", PERIOD, "i_no i_name i_total",
              {"i_no": "会员编号", "i_total": "储值金额"}, False),
}

# The per-person and per-partner levels: (name prefix, keyword part, selection field, key
# caption, verb columns).
LEVELS = [
    ("员工领料", "Get_Employee", "make", "员工编号", "get"),
    ("部门领料", "Get_Dept", "dept", None, "get"),
    ("员工产成品入库", "CP_Employee", "make", "员工编号", "cp"),
    ("部门产成品入库", "CP_Dept", "dept", None, "cp"),
    ("员工进货", "In_Employee", "make", "员工编号", "in"),
    ("部门进货", "In_Dept", "dept", None, "in"),
    ("员工销售", "Out_Employee", "make", "员工编号", "out"),
    ("部门销售", "Out_Dept", "dept", None, "out"),
    ("供货商供货", "In_Provider", "pro", "供货商编号", "in"),
    ("客户销售", "Out_Client", "cli", "客户编号", "out"),
    ("项目用物品", "Get_Proj", "proj", None, "get"),
    ("员工计件", "JJ_Employee", "make", "员工编号", "jj"),
]


def level_reports():
    out = {}
    for prefix, part, field, key_caption, verb in LEVELS:
        money = verb in ("in", "out")
        plain_name = prefix + ("统计表" if part == "Get_Proj" else "汇总表")
        key = {"dept": "i_dept", "proj": "i_proj"}.get(field, "i_no")
        named = part.endswith("Employee") or part == "Get_Proj"
        cols = [key] + (["i_name"] if named else [])
        cols += ["i_num", "i_total"] + (["i_dist", "i_taxt"] if money else [])
        if part == "Out_Employee":
            cols += ["i_btotal", "i_ml"]
        if part == "Out_Client":
            cols = "i_no i_num i_total i_btotal i_ml i_g i_dist i_taxt".split()
        caps = {"i_name": "项目名称" if part == "Get_Proj" else "姓名"}
        if key_caption:
            caps["i_no"] = key_caption
        out[plain_name] = ("Rep_Lib_" + part, "", PERIOD, " ".join(cols), caps, False)
        partner = field in ("pro", "cli")
        mx1 = PARTNER_GOODS if partner else (GOODS_MONEY if money else NUM_TOTAL)
        store = [] if verb == "jj" else ["lib"]
        out[prefix + "明细表1"] = ("Rep_Lib_" + part + "_MX1", "", [field] + store + PERIOD, mx1, {},
                                False)
        if part == "Get_Proj":
            mx2 = "i_btype i_bno i_smem i_date i_unit i_num i_price i_price i_total i_calcnum"
        elif part == "Out_Client":
            mx2 = ("i_smem i_btype i_bno i_date i_num i_price i_total i_dist i_taxt i_price "
                   "i_calcnum i_pno i_bdate")
        else:
            mx2 = MONEY_LINE if money else STOCK_LINE
        out[prefix + "明细表2"] = ("Rep_Lib_" + part + "_MX2", "", [field] + store + ["no"] + PERIOD,
                                mx2, {}, True)
    return out


# Reports the mode sets leave to the standard set: fees and settlement modes have no goods
# columns; the area/volume set has no batches and no counter.
NOT_IN_MODE_SETS = {"费用明细表", "费用汇总表", "结算方式明细表", "结算方式汇总表"}
NOT_IN_SET_3 = {"保质物品统计表", "本日小计"}


def report_lines(name, spec, mode):
    proc, report_mode, selection, columns, captions, ledger = spec
    lines = []
    for field in selection:
        caption, style = SELECTION[field]
        request = "no" if field == "partner" else field
        lines.append("Main=%s=%s,%s" % (caption, request, style))
    for field in columns.split():
        if mode == "1" and field in ("i_pno", "i_bdate", "i_calcnum"):
            continue
        if mode == "2" and field == "i_calcnum":
            continue
        if mode == "3" and field in ("i_pno", "i_bdate"):
            continue
        caption = captions.get(field, CAPTIONS[field])
        if field in NUM_COLS:
            kind, width = "num", 12
        elif field in PRICE_COLS:
            kind, width = "price", 12
        elif field in MONEY_COLS:
            kind, width = "total", 14
        else:
            kind, width = "str", WIDTH.get(field, 20)
        line = "Detail=%s=%s,%s,%d" % (caption, field, kind, width)
        if kind in ("num", "total") and not (ledger and field in RUNNING):
            line += ",Sum=1"
        lines.append(line + ",ReadOnly=1")
    paper = ("Design=Class=Paper\tSave_Table=base1\tSave_KeyField=i_name\tSave_KeyValue=%s\t"
             "Save_Field=i_note\tReport_Proc=%s" % (name, proc))
    if report_mode:
        paper += "\tReport_Mode=" + report_mode
    return lines + [paper, "Design=Class=Title\tText=" + name]


def write_reports():
    reports = dict(REPORTS)
    reports.update(level_reports())
    assert len(reports) == 81, len(reports)
    for mode in ["", "1", "2", "3"]:
        folder = "resources/bill_src" + ("_" + mode if mode else "")
        for name, spec in reports.items():
            if mode and name in NOT_IN_MODE_SETS:
                continue
            if mode == "3" and name in NOT_IN_SET_3:
                continue
            write(folder, name, report_lines(name, spec, mode))


if __name__ == "__main__":
    main()
    write_reports()
