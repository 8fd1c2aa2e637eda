; A layout for a window of any size: the movie is not scaled, sits in the top-left
; corner, and keeps its corner badge in the bottom-right corner of the window by moving
; it whenever the window changes size.
movie version=8 rect=0,8000,0,6000 rate=12
background #F0F0F0

shape 1 form=1 bounds=0,800,0,800
  fill solid #D03020
  style move=0,0 fill0=1
  edge 800 0
  edge 0 800
  edge -800 0
  edge 0 -800
end
shape 2 form=1 bounds=0,8000,0,600
  fill solid #304060
  style move=0,0 fill0=1
  edge 8000 0
  edge 0 600
  edge -8000 0
  edge 0 -600
end

; The badge is a clip, so that its script can move it.
sprite 3 frames=1
  place2 1 id=1
  frame
end

place2 1 id=2
place2 2 id=3 name=badge translate=7200,5200

script
  ; Stage.scaleMode = "noScale"; Stage.align = "TL";
  push "Stage"
  VarRead
  push "scaleMode" "noScale"
  MemberWrite
  push "Stage"
  VarRead
  push "align" "TL"
  MemberWrite
  ; function place() { badge._x = Stage.width - 40; badge._y = Stage.height - 40; }
  FuncDefine "place"
    push "badge"
    VarRead
    push "_x"
    push "Stage"
    VarRead
    push "width"
    MemberRead
    push 40
    NumSubtract
    MemberWrite
    push "badge"
    VarRead
    push "_y"
    push "Stage"
    VarRead
    push "height"
    MemberRead
    push 40
    NumSubtract
    MemberWrite
    push "stage " "Stage"
    VarRead
    push "width"
    MemberRead
    ValueAdd
    push " x "
    ValueAdd
    push "Stage"
    VarRead
    push "height"
    MemberRead
    ValueAdd
    push ", align "
    ValueAdd
    push "Stage"
    VarRead
    push "align"
    MemberRead
    ValueAdd
    push ", mode "
    ValueAdd
    push "Stage"
    VarRead
    push "scaleMode"
    MemberRead
    ValueAdd
    TraceValue
  end
  ; var listener = new Object(); listener.onResize = place; Stage.addListener(listener);
  push "listener" 0 "Object"
  FuncConstruct
  VarWrite
  push "listener"
  VarRead
  push "onResize" "place"
  VarRead
  MemberWrite
  push "listener"
  VarRead
  push 1 "Stage"
  VarRead
  push "addListener"
  MethodCall
  Discard
  push 0 "place"
  FuncCall
  Discard
  ClipStop
end
frame
