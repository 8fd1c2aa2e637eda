; A loader as authors write one: a MovieClipLoader, itself one of its listeners, loads the
; panel movie beside it into a holder clip (named by a path) and into level 2, and traces
; each event with the progress getProgress reports. When the panel has run its first frame,
; a badge from the library joins it: the symbol is tied to a class of the movie's own with
; Object.registerClass and attached with an init object. The movie is not scaled: it stays
; centred in a window of any size, and Stage.onResize keeps the badge in the window's
; bottom-right corner.
movie version=8 rect=0,8000,0,6000 rate=12
background #E8E4DC
shape 1 form=3 bounds=0,1200,0,800
  fill solid #D04030FF
  linestyle 40 #602010FF
  style move=0,0 fill0=1 line=1
  edge 1200 0
  edge 0 800
  edge -1200 0
  edge 0 -800
end
sprite 2
  place2 1 id=1
  frame
end
export 2 Badge
sprite 3
end
place2 1 id=3 name=holder translate=1000,1000
script
  ; --- the badge's class
  FuncDefine "Badge"
    push "Badge made: "
    push "this"
    VarRead
    push "_name"
    MemberRead
    ValueAdd
    push " at "
    ValueAdd
    push "this"
    VarRead
    push "_x"
    MemberRead
    ValueAdd
    push ","
    ValueAdd
    push "this"
    VarRead
    push "_y"
    MemberRead
    ValueAdd
    push " says "
    ValueAdd
    push "this"
    VarRead
    push "motto"
    MemberRead
    ValueAdd
    TraceValue
    push "this"
    VarRead
    push "clicks" 0
    MemberWrite
  end
  push "Badge"
  VarRead
  push "prototype"
  push 0 "MovieClip"
  FuncConstruct
  MemberWrite
  push "Badge"
  VarRead
  push "prototype"
  MemberRead
  push "onLoad"
  FuncDefine ""
    push "badge onLoad: a Badge "
    push "this"
    VarRead
    push "Badge"
    VarRead
    IsInstance
    ValueAdd
    push ", a MovieClip "
    ValueAdd
    push "this"
    VarRead
    push "MovieClip"
    VarRead
    IsInstance
    ValueAdd
    push ", clicks "
    ValueAdd
    push "this"
    VarRead
    push "clicks"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "registered "
  push "Badge"
  VarRead
  push "Badge" 2 "Object"
  VarRead
  push "registerClass"
  MethodCall
  ValueAdd
  TraceValue

  ; --- the stage: not scaled, centred; the badge follows the window's corner
  push "Stage"
  VarRead
  push "scaleMode" "NOSCALE"
  MemberWrite
  push "Stage"
  VarRead
  push "align" "tl"
  MemberWrite
  push "stage "
  push "Stage"
  VarRead
  push "scaleMode"
  MemberRead
  ValueAdd
  push " align "
  ValueAdd
  push "Stage"
  VarRead
  push "align"
  MemberRead
  ValueAdd
  TraceValue
  push "Stage"
  VarRead
  push "align" ""
  MemberWrite
  push "centred again: align ["
  push "Stage"
  VarRead
  push "align"
  MemberRead
  ValueAdd
  push "]"
  ValueAdd
  TraceValue
  ; the badge lives in the holder: its place there is the window's corner less the holder's
  FuncDefine "corner"
    push "badge"
    VarRead
    push "_x"
    push 400
    push "Stage"
    VarRead
    push "width"
    MemberRead
    NumAdd
    push 2
    NumDivide
    push 70
    NumSubtract
    push "holder"
    VarRead
    push "_x"
    MemberRead
    NumSubtract
    MemberWrite
    push "badge"
    VarRead
    push "_y"
    push 300
    push "Stage"
    VarRead
    push "height"
    MemberRead
    NumAdd
    push 2
    NumDivide
    push 50
    NumSubtract
    push "holder"
    VarRead
    push "_y"
    MemberRead
    NumSubtract
    MemberWrite
  end
  push "Stage"
  VarRead
  push "onResize"
  FuncDefine ""
    push 0 "corner"
    FuncCall
    Discard
    push "resized to "
    push "Stage"
    VarRead
    push "width"
    MemberRead
    ValueAdd
    push "x"
    ValueAdd
    push "Stage"
    VarRead
    push "height"
    MemberRead
    ValueAdd
    push ", badge at "
    ValueAdd
    push "badge"
    VarRead
    push "_x"
    MemberRead
    ValueAdd
    push ","
    ValueAdd
    push "badge"
    VarRead
    push "_y"
    MemberRead
    ValueAdd
    push ", its corner on the stage "
    ValueAdd
    push "pt"
    push "y" 0 "x" 0 2
    ObjectBuild
    VarWrite
    push "pt"
    VarRead
    push 1 "badge"
    VarRead
    push "localToGlobal"
    MethodCall
    Discard
    push "pt"
    VarRead
    push "x"
    MemberRead
    ValueAdd
    push ","
    ValueAdd
    push "pt"
    VarRead
    push "y"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "Stage"
  VarRead
  push 1 "Stage"
  VarRead
  push "addListener"
  MethodCall
  Discard

  ; --- the loader
  push "mcl"
  push 0 "MovieClipLoader"
  FuncConstruct
  VarWrite
  push "mcl"
  VarRead
  push "onLoadStart"
  FuncDefine "" "target"
    push "start "
    push "target"
    VarRead
    ValueAdd
    push ", progress so far "
    ValueAdd
    push "target"
    VarRead
    push 1 "mcl"
    VarRead
    push "getProgress"
    MethodCall
    push "bytesLoaded"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "watcher"
  push 0 "Object"
  FuncConstruct
  VarWrite
  push "watcher"
  VarRead
  push "onLoadProgress"
  FuncDefine "" "target" "loaded" "total"
    push "progress "
    push "target"
    VarRead
    ValueAdd
    push " "
    ValueAdd
    push "loaded"
    VarRead
    ValueAdd
    push " of "
    ValueAdd
    push "total"
    VarRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onLoadComplete"
  FuncDefine "" "target" "status"
    push "complete "
    push "target"
    VarRead
    ValueAdd
    push " status "
    ValueAdd
    push "status"
    VarRead
    ValueAdd
    push ", greeting yet: "
    ValueAdd
    push "target"
    VarRead
    push "greeting"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push "onLoadInit"
  FuncDefine "" "target"
    push "p"
    push "target"
    VarRead
    push 1 "mcl"
    VarRead
    push "getProgress"
    MethodCall
    LocalWrite
    push "u"
    push "target"
    VarRead
    push "_url"
    MemberRead
    LocalWrite
    push "init "
    push "target"
    VarRead
    ValueAdd
    push ": "
    ValueAdd
    push "target"
    VarRead
    push "greeting"
    MemberRead
    ValueAdd
    push ", "
    ValueAdd
    push "p"
    VarRead
    push "bytesLoaded"
    MemberRead
    ValueAdd
    push "/"
    ValueAdd
    push "p"
    VarRead
    push "bytesTotal"
    MemberRead
    ValueAdd
    push " bytes, same as the clip's "
    ValueAdd
    push "p"
    VarRead
    push "bytesTotal"
    MemberRead
    push 0 "target"
    VarRead
    push "getBytesTotal"
    MethodCall
    StrictEqual
    ValueAdd
    push ", from "
    ValueAdd
    push "/" 1 "u"
    VarRead
    push "lastIndexOf"
    MethodCall
    Inc
    push 1 "u"
    VarRead
    push "substr"
    MethodCall
    ValueAdd
    push ", size "
    ValueAdd
    push "target"
    VarRead
    push "_width"
    MemberRead
    ValueAdd
    push "x"
    ValueAdd
    push "target"
    VarRead
    push "_height"
    MemberRead
    ValueAdd
    TraceValue
    push "target"
    VarRead
    push "holder"
    VarRead
    StrictEqual
    BranchIf ours
    ; the copy in level 2 is only a test of the level target: it goes again at once
    push "unloading level 2: "
    push 2 1 "mcl"
    VarRead
    push "unloadClip"
    MethodCall
    ValueAdd
    TraceValue
    FuncReturn
  ours:
    push "badge"
    push "motto" "made for you" "_y" 20 "_x" 10 3
    ObjectBuild
    push 5 "badge" "Badge" 4 "target"
    VarRead
    push "attachMovie"
    MethodCall
    VarWrite
    push "attached "
    push "badge"
    VarRead
    ValueAdd
    push ", motto kept "
    ValueAdd
    push "badge"
    VarRead
    push "motto"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "watcher"
  VarRead
  push 1 "mcl"
  VarRead
  push "addListener"
  MethodCall
  Discard
  push "listeners "
  push "mcl"
  VarRead
  push "_listeners"
  MemberRead
  push "length"
  MemberRead
  ValueAdd
  push ", the loader first "
  ValueAdd
  push "mcl"
  VarRead
  push "_listeners"
  MemberRead
  push 0
  MemberRead
  push "mcl"
  VarRead
  StrictEqual
  ValueAdd
  TraceValue
  push "refused: a number as the address "
  push "holder"
  VarRead
  push 5 2 "mcl"
  VarRead
  push "loadClip"
  MethodCall
  ValueAdd
  push ", a path to nothing "
  ValueAdd
  push "nowhere.at.all" "content.qvm" 2 "mcl"
  VarRead
  push "loadClip"
  MethodCall
  ValueAdd
  TraceValue
  push "queued "
  push "_root.holder" "content.qvm" 2 "mcl"
  VarRead
  push "loadClip"
  MethodCall
  ValueAdd
  push " and "
  ValueAdd
  push 2 "content.qvm" 2 "mcl"
  VarRead
  push "loadClip"
  MethodCall
  ValueAdd
  push ", holder before the load "
  ValueAdd
  push "holder"
  VarRead
  push 1 "mcl"
  VarRead
  push "getProgress"
  MethodCall
  push "bytesTotal"
  MemberRead
  ValueAdd
  TraceValue
end
frame
script
  push "frame 2: level 2 is "
  push "_level2"
  VarRead
  TypeName
  ValueAdd
  TraceValue
end
frame
script
  push "frame 3: level 2 is "
  push "_level2"
  VarRead
  TypeName
  ValueAdd
  TraceValue
end
frame
script
  push "frame 4: level 2 is "
  push "_level2"
  VarRead
  TypeName
  ValueAdd
  push ", the badge is "
  ValueAdd
  push "badge"
  VarRead
  ValueAdd
  TraceValue
  push 0 "corner"
  FuncCall
  Discard
  ClipStop
end
frame
