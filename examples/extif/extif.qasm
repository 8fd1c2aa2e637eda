; A "share your score" panel as a game shows it when it may run inside a web page or in
; the standalone player. There is no page here: ExternalInterface says so, a call to the
; page answers null and a callback cannot be offered, so the panel falls back on what the
; player itself can do. It puts the score's link on the clipboard (the user pastes it into
; the second field with Ctrl+V), offers the link by mail (a mailto: URL goes to the
; desktop's mail program), and asks whether the game's level editor, a product of the
; player's maker, is installed.
movie version=8 rect=0,6000,0,2400 rate=12
attributes 1
background #F4F1E8

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "

edittext 2 bounds=0,5000,0,400 border readonly font=1 height=240 color=#1B3A4BFF var=shareLink text=""
edittext 3 bounds=0,5000,0,400 border font=1 height=240 color=#1B3A4BFF var=pasted text=""

place2 1 id=2 name="link" translate=500,400
place2 2 id=3 name="paste" translate=500,1200
script
  ; EI = vexil.external.ExternalInterface;
  push "EI" "vexil"
  VarRead
  push "external"
  MemberRead
  push "ExternalInterface"
  MemberRead
  VarWrite
  ; shareLink = "http://games.example/rally?score=1200";
  push "shareLink" "http://games.example/rally?score=1200"
  VarWrite
  ; trace("page: " + EI.available);
  push "page: " "EI"
  VarRead
  push "available"
  MemberRead
  ValueAdd
  TraceValue
  ; trace("page answered: " + EI.call("shareScore", 1200));
  push 1200 "shareScore" 2 "EI"
  VarRead
  push "call"
  MethodCall
  push "page answered: "
  SwapTop
  ValueAdd
  TraceValue
  ; trace("reset offered to the page: " + EI.addCallback("resetScore", this, function () {}));
  FuncDefine ""
  end
  push "this"
  VarRead
  push "resetScore" 3 "EI"
  VarRead
  push "addCallback"
  MethodCall
  push "reset offered to the page: "
  SwapTop
  ValueAdd
  TraceValue
  ; System.setClipboard(shareLink);
  push "shareLink"
  VarRead
  push 1 "System"
  VarRead
  push "setClipboard"
  MethodCall
  Discard
  push "link copied"
  TraceValue
  ; getURL("mailto:?subject=" + escape("Rally score") + "&body=" + escape(shareLink), "_blank");
  push "mailto:?subject=" "Rally score" 1 "escape"
  FuncCall
  ValueAdd
  push "&body="
  ValueAdd
  push "shareLink"
  VarRead
  push 1 "escape"
  FuncCall
  ValueAdd
  push "_blank"
  UrlRequestValue 0
  ; editor = new System.Product("rallyeditor");
  push "editor" "rallyeditor" 1 "System"
  VarRead
  push "Product"
  MethodConstruct
  VarWrite
  ; trace("editor installed: " + editor.isInstalled() + ", version " + editor.installedVersion());
  push "editor installed: " 0 "editor"
  VarRead
  push "isInstalled"
  MethodCall
  ValueAdd
  push ", version "
  ValueAdd
  push 0 "editor"
  VarRead
  push "installedVersion"
  MethodCall
  ValueAdd
  TraceValue
  ; lastPasted = "";
  push "lastPasted" ""
  VarWrite
  ; _root.onEnterFrame = function () {
  ;   if (pasted != lastPasted) { trace("pasted: " + pasted); lastPasted = pasted; }
  ; };
  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
    push "pasted"
    VarRead
    push "lastPasted"
    VarRead
    ValueEqual
    BranchIf same
    push "pasted: " "pasted"
    VarRead
    ValueAdd
    TraceValue
    push "lastPasted" "pasted"
    VarRead
    VarWrite
    same:
  end
  MemberWrite
  ClipStop
end
frame
