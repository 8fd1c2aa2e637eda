; A stopwatch: the field shows the milliseconds since the movie started, read with
; getTimer() in every frame, and each press of the space bar traces a lap time. Played
; without a window the clock moves one frame interval a frame, so every run traces the
; same laps.
movie version=8 rect=0,6000,0,2000 rate=12
background #202830
script
  push 50 260 20 20 1 "shown" 6 "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "look"
  push 0xFFFFFF 28 "_sans" 3 "TextFormat"
  FuncConstruct
  VarWrite
  push "look"
  VarRead
  push 1 "shown"
  VarRead
  push "setNewTextFormat"
  MethodCall
  Discard
  push "start"
  ElapsedMs
  VarWrite
  push "laps" 0
  VarWrite

  ; the time since the start, as the field shows it
  FuncDefine "since"
    ElapsedMs
    push "start"
    VarRead
    NumSubtract
    push " ms"
    ValueAdd
    FuncReturn
  end

  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
    push "shown"
    VarRead
    push "text"
    push 0 "since"
    FuncCall
    MemberWrite
  end
  MemberWrite

  push "watcher"
  push 0
  ObjectBuild
  VarWrite
  push "watcher"
  VarRead
  push "onKeyDown"
  FuncDefine ""
    push 0 "Key"
    VarRead
    push "getCode"
    MethodCall
    push 32
    NumEqual
    BoolNot
    BranchIf other
    push "laps"
    push "laps"
    VarRead
    Inc
    VarWrite
    push "lap "
    push "laps"
    VarRead
    ValueAdd
    push ": "
    ValueAdd
    push 0 "since"
    FuncCall
    ValueAdd
    TraceValue
  other:
  end
  MemberWrite
  push "watcher"
  VarRead
  push 1 "Key"
  VarRead
  push "addListener"
  MethodCall
  Discard
  push "started"
  TraceValue
end
frame
