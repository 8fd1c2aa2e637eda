; A title screen with a settings button: the movie is scaled up to fill a larger window,
; and pressing the button opens the player's local-storage settings, which show at their
; own size in the middle of the window whatever the movie's scale.
movie version=8 rect=0,6400,0,4800 rate=12
background #203048

shape 1 form=1 bounds=0,6400,0,1200
  fill solid #E0A030
  style move=0,0 fill0=1
  edge 6400 0
  edge 0 1200
  edge -6400 0
  edge 0 -1200
end
; The button: a rounded-looking square with a dot.
shape 2 form=1 bounds=0,1000,0,1000
  fill solid #F0F0F0
  fill solid #405070
  style move=0,0 fill0=1
  edge 1000 0
  edge 0 1000
  edge -1000 0
  edge 0 -1000
  style move=300,300 fill0=2
  edge 400 0
  edge 0 400
  edge -400 0
  edge 0 -400
end
sprite 3
  place 2 1
  frame
end

place2 1 id=1
place2 2 id=3 name="settingsButton" translate=5000,3400
script
  push "title screen"
  TraceValue
  push "settingsButton"
  VarRead
  push "onRelease"
  FuncDefine ""
    push "settings asked"
    TraceValue
    push 1 1 "System"
    VarRead
    push "showSettings"
    MethodCall
    Discard
  end
  MemberWrite
  ClipStop
end
frame
