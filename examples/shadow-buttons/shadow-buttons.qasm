; A panel of player controls: three buttons lifted off the panel by drop shadows from
; their placements, the pressed state sunk in by an inner shadow of its own record, and a
; golden glow added by script while the pointer is over a button. The title's shadow is
; set by script on its text field.
movie version=8 rate=12 rect=0,8000,0,6000
background #5B6C7D

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "

; the panel
shape 2 form=3 bounds=0,6400,0,4400
  fill solid #F4F1EAFF
  style move=0,0 fill0=1
  edge 6400 0
  edge 0 4400
  edge -6400 0
  edge 0 -4400
end
; the button faces: up, over and down
shape 3 form=3 bounds=0,1600,0,800
  fill solid #3C78C8FF
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 800
  edge -1600 0
  edge 0 -800
end
shape 4 form=3 bounds=0,1600,0,800
  fill solid #5A96E6FF
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 800
  edge -1600 0
  edge 0 -800
end
shape 5 form=3 bounds=0,1600,0,800
  fill solid #2A5A9AFF
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 800
  edge -1600 0
  edge 0 -800
end
; the labels
edittext 6 bounds=0,1600,0,800 readonly noselect font=1 height=300 color=#FFFFFFFF align=2 text="Play"
edittext 7 bounds=0,1600,0,800 readonly noselect font=1 height=300 color=#FFFFFFFF align=2 text="Stop"
edittext 8 bounds=0,1600,0,800 readonly noselect font=1 height=300 color=#FFFFFFFF align=2 text="Rewind"
edittext 9 bounds=0,5600,0,560 readonly noselect font=1 height=360 color=#283444FF text="Player controls"

; the buttons: the down face carries an inner shadow
button 10
  record u 3 1
  record o 4 1
  record d 5 1 filters=0100000000b0000003000000030010c90000000002000001a1
  record uod 6 2 translate=0,220
  record h 3 3
end
button 11
  record u 3 1
  record o 4 1
  record d 5 1 filters=0100000000b0000003000000030010c90000000002000001a1
  record uod 7 2 translate=0,220
  record h 3 3
end
button 12
  record u 3 1
  record o 4 1
  record d 5 1 filters=0100000000b0000003000000030010c90000000002000001a1
  record uod 8 2 translate=0,220
  record h 3 3
end

place3 1 id=2 translate=800,800 filters=01000000008000000a0000000a0010c9000000000600000122
place3 2 id=9 name=title translate=1200,1100
place3 3 id=10 name=play translate=1200,3000 filters=0100000000a0000005000000050010c9000000000400000121
place3 4 id=11 name=stop translate=3200,3000 filters=0100000000a0000005000000050010c9000000000400000121
place3 5 id=12 name=rewind translate=5200,3000 filters=0100000000a0000005000000050010c9000000000400000121
script
  ; var shadow = play.filters[0];  (the placement's shadow, as a copy)
  push "shadow" "play"
  VarRead
  push "filters"
  MemberRead
  push 0
  MemberRead
  VarWrite
  ; var glow = new vexil.filters.GlowFilter(0xFFD040, 0.9, 10, 10, 2);
  push "glow" 2 10 10 0.9 16764992 5 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "GlowFilter"
  MethodConstruct
  VarWrite
  ; trace(play.filters.length + " " + play.cacheAsBitmap + " " + shadow.distance);
  push "play"
  VarRead
  push "filters"
  MemberRead
  push "length"
  MemberRead
  push " " "play"
  VarRead
  push "cacheAsBitmap"
  MemberRead
  push " " "shadow"
  VarRead
  push "distance"
  MemberRead
  ValueAdd
  ValueAdd
  ValueAdd
  ValueAdd
  TraceValue
  ; title.filters = [new vexil.filters.DropShadowFilter(2, 45, 0, 0.4, 2, 2)];
  push "title"
  VarRead
  push "filters" 2 2 0.4 0 45 2 6 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "DropShadowFilter"
  MethodConstruct
  push 1
  ArrayBuild
  MemberWrite
  push "title"
  VarRead
  push "filters"
  MemberRead
  push 0
  MemberRead
  push "distance"
  MemberRead
  TraceValue
  ; function lift() { this.filters = [glow, shadow]; trace("over " + this._name); }
  FuncDefine "lift"
    push "this"
    VarRead
    push "filters" "shadow"
    VarRead
    push "glow"
    VarRead
    push 2
    ArrayBuild
    MemberWrite
    push "over " "this"
    VarRead
    push "_name"
    MemberRead
    ValueAdd
    TraceValue
  end
  ; function settle() { this.filters = [shadow]; }
  FuncDefine "settle"
    push "this"
    VarRead
    push "filters" "shadow"
    VarRead
    push 1
    ArrayBuild
    MemberWrite
  end
  ; function pick() { trace(this._name + " with " + this.filters.length + " filters"); }
  FuncDefine "pick"
    push "this"
    VarRead
    push "_name"
    MemberRead
    push " with " "this"
    VarRead
    push "filters"
    MemberRead
    push "length"
    MemberRead
    push " filters"
    ValueAdd
    ValueAdd
    ValueAdd
    TraceValue
  end
  ; each button: onRollOver = lift, onRollOut = settle, onRelease = pick
  push "buttons" "rewind" "stop" "play" 3
  ArrayBuild
  VarWrite
  push "i" 0
  VarWrite
loop:
  push "i"
  VarRead
  push 3
  ValueLess
  BranchIf body
  Branch done
body:
  push "b" "buttons"
  VarRead
  push "i"
  VarRead
  MemberRead
  VarRead
  VarWrite
  push "b"
  VarRead
  push "onRollOver" "lift"
  VarRead
  MemberWrite
  push "b"
  VarRead
  push "onRollOut" "settle"
  VarRead
  MemberWrite
  push "b"
  VarRead
  push "onRelease" "pick"
  VarRead
  MemberWrite
  push "i" "i"
  VarRead
  Inc
  VarWrite
  Branch loop
done:
  ClipStop
end
frame
