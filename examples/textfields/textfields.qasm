; A shop's catalogue page of script-made text fields, laid out with text formats as authors do:
; a heading sized about its centre, a price table in tab-stop columns with a bold header
; row, a bulleted list with a block indent, a justified story with a hanging indent and
; extra leading that scrolls a line each frame until its end, and a badge sized to its word
; by getTextExtent. The trace reads back sizes, a format over a mixed range and the scroll.
movie version=8 rect=0,8000,0,4400 rate=12
background #FFFFFF
script
  ; The heading: large, bold and spaced out, its field sized to the text around its centre.
  ; _root.createTextField("heading", 1, 0, 6, 400, 30);
  push int:30
  push int:400
  push int:6
  push int:0
  push int:1
  push "heading"
  push int:6
  push "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  ; heading.autoSize = "center";
  push "heading"
  VarRead
  push "autoSize"
  push "center"
  MemberWrite
  ; heading.text = "Spring catalogue";
  push "heading"
  VarRead
  push "text"
  push "Spring catalogue"
  MemberWrite
  ; big = new TextFormat();
  push "big"
  push int:0
  push "TextFormat"
  FuncConstruct
  VarWrite
  ; big.size = 22;
  push "big"
  VarRead
  push "size"
  push int:22
  MemberWrite
  ; big.bold = true;
  push "big"
  VarRead
  push "bold"
  push true
  MemberWrite
  ; big.letterSpacing = 3;
  push "big"
  VarRead
  push "letterSpacing"
  push int:3
  MemberWrite
  ; big.color = 0x2A4A7A;
  push "big"
  VarRead
  push "color"
  push int:2771578
  MemberWrite
  ; heading.setTextFormat(big);
  push "big"
  VarRead
  push int:1
  push "heading"
  VarRead
  push "setTextFormat"
  MethodCall
  Discard
  push "heading "
  push "heading"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  push " wide "
  ValueAdd
  push "heading"
  VarRead
  push "_width"
  MemberRead
  ValueAdd
  TraceValue
  ; A price table: tab stops put the size and price in columns; the header row is bold and
  ; underlined, so a format read over the header and the first row leaves bold unset.
  ; _root.createTextField("prices", 2, 10, 46, 240, 64);
  push int:64
  push int:240
  push int:46
  push int:10
  push int:2
  push "prices"
  push int:6
  push "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  ; prices.multiline = true;
  push "prices"
  VarRead
  push "multiline"
  push true
  MemberWrite
  ; prices.border = true;
  push "prices"
  VarRead
  push "border"
  push true
  MemberWrite
  ; prices.borderColor = 0x8899AA;
  push "prices"
  VarRead
  push "borderColor"
  push int:8952234
  MemberWrite
  ; prices.text = "Item\tSize\tPrice\rReading lamp\tM\t24.00\rOak desk\tL\t120.00\rChair\tS\t45.50";
  push "prices"
  VarRead
  push "text"
  push "Item\tSize\tPrice\rReading lamp\tM\t24.00\rOak desk\tL\t120.00\rChair\tS\t45.50"
  MemberWrite
  ; table = new TextFormat();
  push "table"
  push int:0
  push "TextFormat"
  FuncConstruct
  VarWrite
  ; table.tabStops = [120, 170];
  push "table"
  VarRead
  push "tabStops"
  push int:170
  push int:120
  push int:2
  ArrayBuild
  MemberWrite
  ; table.size = 12;
  push "table"
  VarRead
  push "size"
  push int:12
  MemberWrite
  ; prices.setTextFormat(table);
  push "table"
  VarRead
  push int:1
  push "prices"
  VarRead
  push "setTextFormat"
  MethodCall
  Discard
  ; header = new TextFormat();
  push "header"
  push int:0
  push "TextFormat"
  FuncConstruct
  VarWrite
  ; header.bold = true;
  push "header"
  VarRead
  push "bold"
  push true
  MemberWrite
  ; header.underline = true;
  push "header"
  VarRead
  push "underline"
  push true
  MemberWrite
  ; prices.setTextFormat(0, 15, header);
  push "header"
  VarRead
  push int:15
  push int:0
  push int:3
  push "prices"
  VarRead
  push "setTextFormat"
  MethodCall
  Discard
  ; mixed = prices.getTextFormat(0, 20);
  push "mixed"
  push int:20
  push int:0
  push int:2
  push "prices"
  VarRead
  push "getTextFormat"
  MethodCall
  VarWrite
  push "header and first row: bold "
  push "mixed"
  VarRead
  push "bold"
  MemberRead
  ValueAdd
  push ", tab stops "
  ValueAdd
  push "mixed"
  VarRead
  push "tabStops"
  MemberRead
  ValueAdd
  push ", size "
  ValueAdd
  push "mixed"
  VarRead
  push "size"
  MemberRead
  ValueAdd
  TraceValue
  ; Notes as a bulleted list with a block indent: the first note wraps under its own text.
  ; _root.createTextField("notes", 3, 260, 46, 130, 76);
  push int:76
  push int:130
  push int:46
  push int:260
  push int:3
  push "notes"
  push int:6
  push "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  ; notes.multiline = true;
  push "notes"
  VarRead
  push "multiline"
  push true
  MemberWrite
  ; notes.wordWrap = true;
  push "notes"
  VarRead
  push "wordWrap"
  push true
  MemberWrite
  ; notes.text = "Prices include delivery within the city\rOpen every day";
  push "notes"
  VarRead
  push "text"
  push "Prices include delivery within the city\rOpen every day"
  MemberWrite
  ; list = new TextFormat();
  push "list"
  push int:0
  push "TextFormat"
  FuncConstruct
  VarWrite
  ; list.bullet = true;
  push "list"
  VarRead
  push "bullet"
  push true
  MemberWrite
  ; list.blockIndent = 4;
  push "list"
  VarRead
  push "blockIndent"
  push int:4
  MemberWrite
  ; list.size = 11;
  push "list"
  VarRead
  push "size"
  push int:11
  MemberWrite
  ; list.color = 0x445566;
  push "list"
  VarRead
  push "color"
  push int:4478310
  MemberWrite
  ; notes.setTextFormat(list);
  push "list"
  VarRead
  push int:1
  push "notes"
  VarRead
  push "setTextFormat"
  MethodCall
  Discard
  ; A story with a hanging indent, justified, with extra leading, on a tinted background;
  ; it is taller than its field and scrolls a line each frame until its last line shows.
  ; _root.createTextField("story", 4, 10, 130, 240, 86);
  push int:86
  push int:240
  push int:130
  push int:10
  push int:4
  push "story"
  push int:6
  push "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  ; story.multiline = true;
  push "story"
  VarRead
  push "multiline"
  push true
  MemberWrite
  ; story.wordWrap = true;
  push "story"
  VarRead
  push "wordWrap"
  push true
  MemberWrite
  ; story.background = true;
  push "story"
  VarRead
  push "background"
  push true
  MemberWrite
  ; story.backgroundColor = 0xF4EEDD;
  push "story"
  VarRead
  push "backgroundColor"
  push int:16051933
  MemberWrite
  ; story.text = "Our workshop has made furniture from local oak for thirty years. Every piece is finished by hand and signed by the maker who built it.\rAsk in the shop to see the workbench where your table is made, or book a visit on a Saturday morning.";
  push "story"
  VarRead
  push "text"
  push "Our workshop has made furniture from local oak for thirty years. Every piece is finished by hand and signed by the maker who built it.\rAsk in the shop to see the workbench where your table is made, or book a visit on a Saturday morning."
  MemberWrite
  ; body = new TextFormat();
  push "body"
  push int:0
  push "TextFormat"
  FuncConstruct
  VarWrite
  ; body.align = "justify";
  push "body"
  VarRead
  push "align"
  push "justify"
  MemberWrite
  ; body.leftMargin = 12;
  push "body"
  VarRead
  push "leftMargin"
  push int:12
  MemberWrite
  ; body.indent = -12;
  push "body"
  VarRead
  push "indent"
  push int:-12
  MemberWrite
  ; body.leading = 3;
  push "body"
  VarRead
  push "leading"
  push int:3
  MemberWrite
  ; body.size = 12;
  push "body"
  VarRead
  push "size"
  push int:12
  MemberWrite
  ; story.setTextFormat(body);
  push "body"
  VarRead
  push int:1
  push "story"
  VarRead
  push "setTextFormat"
  MethodCall
  Discard
  push "story: "
  push "story"
  VarRead
  push "maxscroll"
  MemberRead
  ValueAdd
  push " scroll positions, lines 1 to "
  ValueAdd
  push "story"
  VarRead
  push "bottomScroll"
  MemberRead
  ValueAdd
  push " in view"
  ValueAdd
  TraceValue
  ; A tag sized to its word: getTextExtent measures it in the tag's format.
  ; tag = new TextFormat();
  push "tag"
  push int:0
  push "TextFormat"
  FuncConstruct
  VarWrite
  ; tag.size = 11;
  push "tag"
  VarRead
  push "size"
  push int:11
  MemberWrite
  ; tag.bold = true;
  push "tag"
  VarRead
  push "bold"
  push true
  MemberWrite
  ; tag.color = 0xFFFFFF;
  push "tag"
  VarRead
  push "color"
  push int:16777215
  MemberWrite
  ; extent = tag.getTextExtent("NEW");
  push "extent"
  push "NEW"
  push int:1
  push "tag"
  VarRead
  push "getTextExtent"
  MethodCall
  VarWrite
  push "tag extent "
  push "extent"
  VarRead
  push "textFieldWidth"
  MemberRead
  ValueAdd
  push " x "
  ValueAdd
  push "extent"
  VarRead
  push "textFieldHeight"
  MemberRead
  ValueAdd
  TraceValue
  ; _root.createTextField("badge", 5, 330, 10, extent.textFieldWidth, extent.textFieldHeight);
  push "extent"
  VarRead
  push "textFieldHeight"
  MemberRead
  push "extent"
  VarRead
  push "textFieldWidth"
  MemberRead
  push int:10
  push int:330
  push int:5
  push "badge"
  push int:6
  push "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  ; badge.background = true;
  push "badge"
  VarRead
  push "background"
  push true
  MemberWrite
  ; badge.backgroundColor = 0xC0392B;
  push "badge"
  VarRead
  push "backgroundColor"
  push int:12597547
  MemberWrite
  ; badge.setNewTextFormat(tag);
  push "tag"
  VarRead
  push int:1
  push "badge"
  VarRead
  push "setNewTextFormat"
  MethodCall
  Discard
  ; badge.text = "NEW";
  push "badge"
  VarRead
  push "text"
  push "NEW"
  MemberWrite
  ; Each frame the story scrolls one line, until it is at its last scroll position.
  ; _root.onEnterFrame = function () { if (story.scroll < story.maxscroll) { story.scroll++; trace(...); } else { trace(...); delete this.onEnterFrame; } };
  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine "" 
  push "story"
  VarRead
  push "scroll"
  MemberRead
  push "story"
  VarRead
  push "maxscroll"
  MemberRead
  ValueLess
  BoolNot
  BranchIf bottom
  ; story.scroll = story.scroll + 1;
  push "story"
  VarRead
  push "scroll"
  push "story"
  VarRead
  push "scroll"
  MemberRead
  push int:1
  ValueAdd
  MemberWrite
  push "story at line "
  push "story"
  VarRead
  push "scroll"
  MemberRead
  ValueAdd
  push ", showing to line "
  ValueAdd
  push "story"
  VarRead
  push "bottomScroll"
  MemberRead
  ValueAdd
  TraceValue
  FuncReturn
  bottom:
  push "story at its end"
  TraceValue
  push "this"
  VarRead
  push "onEnterFrame"
  MemberDelete
  Discard
  end
  MemberWrite
  ClipStop
end
frame

