; A town news board: the headline and story arrive as URL-encoded variables from a file
; beside the movie (written by a text editor that puts a byte-order mark first), loaded
; with loadVariablesNum into level 0, where two text fields bound to the variables show
; them and the root's onData hears that they came; the ticker's items come from a second
; file through a LoadVars object, whose onLoad writes them into a third field.
movie version=8 rect=0,8000,0,6000 rate=12
background #F4F0E6

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "

; The headline, the story and the ticker, the first two bound to the loaded variables.
edittext 2 bounds=0,7200,0,600 readonly noselect font=1 height=360 color=#3A2A18FF var=headline text=""
edittext 3 bounds=0,7200,0,1400 readonly noselect multiline wordwrap font=1 height=280 color=#4A4038FF var=story text=""
edittext 4 bounds=0,7200,0,1600 readonly noselect multiline font=1 height=260 color=#2C5A80FF text=""
; A rule between the story and the ticker.
shape 5 form=1 bounds=0,7200,0,40
  fill solid #B8A888
  style move=0,0 fill0=1
  edge 7200 0
  edge 0 40
  edge -7200 0
  edge 0 -40
end

place2 1 id=2 name="headlineField" translate=400,500
place2 2 id=3 name="storyField" translate=400,1300
place2 3 id=5 translate=400,3000
place2 4 id=4 name="tickerField" translate=400,3300
script
  ; this.onData = function () {
  ;     if (updated == undefined) return;   // the movie's own frames arriving are data too
  ;     trace("news arrived: " + headline); trace("updated " + updated);
  ; }
  push "this"
  VarRead
  push "onData"
  FuncDefine ""
    push "updated"
    VarRead
    push undefined
    ValueEqual
    BranchIf waiting
    push "news arrived: " "headline"
    VarRead
    ValueAdd
    TraceValue
    push "updated " "updated"
    VarRead
    ValueAdd
    TraceValue
    waiting:
  end
  MemberWrite
  ; loadVariablesNum("news.txt", 0);
  push "news.txt" "_level0"
  UrlRequestValue 0x80
  ; var ticker = new LoadVars();
  push "ticker" 0 "LoadVars"
  FuncConstruct
  VarWrite
  ; ticker.onLoad = function (ok) {
  ;     if (!ok) { trace("no ticker"); return; }
  ;     var lines = "";
  ;     for (var i = 0; i < this.count; i++) lines += "- " + this["item" + i] + "\n";
  ;     tickerField.text = lines;
  ;     trace("ticker: " + this.count + " items, " + this.getBytesLoaded() + " of " + this.getBytesTotal() + " bytes");
  ; }
  push "ticker"
  VarRead
  push "onLoad"
  FuncDefine "" "ok"
    push "ok"
    VarRead
    BranchIf arrived
    push "no ticker"
    TraceValue
    push undefined
    FuncReturn
    arrived:
    push "lines" ""
    LocalWrite
    push "i" 0
    LocalWrite
    next:
    push "i"
    VarRead
    push "this"
    VarRead
    push "count"
    MemberRead
    ValueLess
    BoolNot
    BranchIf done
    push "lines" "lines"
    VarRead
    push "- " "this"
    VarRead
    push "item" "i"
    VarRead
    ValueAdd
    MemberRead
    ValueAdd
    push "\n"
    ValueAdd
    ValueAdd
    LocalWrite
    push "i" "i"
    VarRead
    Inc
    LocalWrite
    Branch next
    done:
    push "tickerField"
    VarRead
    push "text" "lines"
    VarRead
    MemberWrite
    push "ticker: " "this"
    VarRead
    push "count"
    MemberRead
    ValueAdd
    push " items, "
    ValueAdd
    push 0 "this"
    VarRead
    push "getBytesLoaded"
    MethodCall
    ValueAdd
    push " of "
    ValueAdd
    push 0 "this"
    VarRead
    push "getBytesTotal"
    MethodCall
    ValueAdd
    push " bytes"
    ValueAdd
    TraceValue
  end
  MemberWrite
  ; ticker.load("ticker.txt"); stop();
  push "ticker.txt" 1 "ticker"
  VarRead
  push "load"
  MethodCall
  Discard
  ClipStop
end
frame
